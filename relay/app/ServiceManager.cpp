/*
 * Forwards the relay's service notices to systemd when built with libsystemd; otherwise every call
 * does nothing. The constructor reads the environment once, and each later call checks the flags
 * it set, so notices go out only with a notify socket and journal lines only with a journal
 * stream.
 */
#include "ServiceManager.h"

#include <cstdlib>

#ifdef KX_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#include <systemd/sd-journal.h>
#endif

namespace kx::relay::program {

#ifdef KX_HAVE_SYSTEMD
ServiceManager::ServiceManager() {
  // The manager passes its socket in the environment; nothing else of it is read.
  const char* sock = std::getenv("NOTIFY_SOCKET");
  active_ = sock && *sock;
  uint64_t usec = 0;
  // The watchdog time-out comes in microseconds, and dividing by 2000 halves it into milliseconds:
  // 30,000,000 µs gives 15,000 ms. It stays 0 without a watchdog, so KeepAlive sends nothing.
  if (active_ && sd_watchdog_enabled(0, &usec) > 0) keepAliveMs_ = usec / 2000;
  const char* stream = std::getenv("JOURNAL_STREAM");
  journal_ = stream && *stream;
}

void ServiceManager::Journal(const std::string& kind, const std::string& line) {
  if (journal_)
    sd_journal_send("MESSAGE=%s", line.c_str(), "SYSLOG_IDENTIFIER=OrderRelay", "KX_DAY_LOG=%s", kind.c_str(),
                    "PRIORITY=6", nullptr);
}

void ServiceManager::Ready(const std::string& statusText) {
  if (active_) sd_notifyf(0, "READY=1\nSTATUS=%s", statusText.c_str());
}

void ServiceManager::KeepAlive() {
  if (keepAliveMs_) sd_notify(0, "WATCHDOG=1");
}

void ServiceManager::Stuck(const std::string& statusText) {
  // No keep-alive: the manager's own time-out then restarts the service; the status says why.
  if (active_) sd_notifyf(0, "STATUS=%s", statusText.c_str());
}

void ServiceManager::Stopping() {
  if (active_) sd_notify(0, "STOPPING=1\nSTATUS=stopping");
}
#else
// Without libsystemd, active() and journal() stay false and keepAliveMs() stays 0.
ServiceManager::ServiceManager() = default;
void ServiceManager::Ready(const std::string&) {}
void ServiceManager::KeepAlive() {}
void ServiceManager::Stuck(const std::string&) {}
void ServiceManager::Stopping() {}
void ServiceManager::Journal(const std::string&, const std::string&) {}
#endif

}  // namespace kx::relay::program
