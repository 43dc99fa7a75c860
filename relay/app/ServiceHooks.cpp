/*
 * Starts and feeds the relay's optional outside reporting. Started opens a status endpoint when
 * CTAinfo.ini names a port, mirrors the CTALog folder into the service journal when that is
 * enabled, and reports ready. Tick runs on each status refresh, and Stopping and Stopped bracket
 * the relay's own stop.
 */
#include "ServiceHooks.h"

#include <cstdio>

#include "platform/Clock.h"

namespace kx::relay::program {

void ServiceHooks::Started(RelayApp& app, const std::string& dir) {
  std::string problem;
  // A zero port skips the endpoint, and a message is printed only when problem is filled.
  if (const uint16_t port = ConfiguredStatusPort(dir + "CTAinfo.ini", &problem)) {
    std::string err;
    status_.Publish(CollectStatusFacts(app));
    if (status_.Start(port, &err))
      std::printf("OrderRelay status on http://127.0.0.1:%u/status and /metrics\n", status_.port());
    else
      std::fprintf(stderr, "OrderRelay: status endpoint on port %u: %s\n", port, err.c_str());
  } else if (!problem.empty()) {
    std::fprintf(stderr, "OrderRelay: %s\n", problem.c_str());
  }
  std::fflush(stdout);
  if (service_.journal())
    journal_ = std::make_unique<JournalMirror>(
        dir + "CTALog", [this](const std::string& kind, const std::string& line) { service_.Journal(kind, line); },
        platform::FormatDay(platform::LocalNow()));
  service_.Ready("listening on port " + std::to_string(app.port()));
}

void ServiceHooks::Tick(RelayApp& app) {
  if (journal_) journal_->Pump(platform::FormatDay(platform::LocalNow()));
  const StatusFacts facts = CollectStatusFacts(app);
  if (status_.port()) status_.Publish(facts);
  // Any stuck thread replaces the keep-alive with a stuck report, so two stuck threads send "2
  // thread(s) stuck".
  if (facts.status.threadsStopped == 0)
    service_.KeepAlive();
  else
    service_.Stuck(std::to_string(facts.status.threadsStopped) + " thread(s) stuck");
}

void ServiceHooks::Stopping() {
  service_.Stopping();
  status_.Stop();
}

void ServiceHooks::Stopped() {
  // One last pump after the relay has stopped.
  if (journal_) journal_->Pump(platform::FormatDay(platform::LocalNow()));
}

}  // namespace kx::relay::program
