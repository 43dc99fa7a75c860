// What the headless relay does for its supervisor and its monitoring, kept out of the start-up
// code: readiness and the watchdog for systemd, the day logs mirrored to the journal in UTF-8
// (the GBK files stay), and the opt-in status endpoint.
#pragma once
#include <memory>
#include <string>

#include "ServiceManager.h"
#include "relay/model/RelayApp.h"
#include "relay/status/JournalMirror.h"
#include "relay/status/StatusServer.h"

namespace kx::relay::program {

class ServiceHooks {
 public:
  // The relay listens: starts the status endpoint when "CTAinfo.ini" in dir turns it on, then
  // reports readiness.
  void Started(RelayApp& app, const std::string& dir);
  // The window's one-second timer: the status refresh (app.Status()), published to the endpoint;
  // the watchdog is fed only while no watched thread is stuck.
  void Tick(RelayApp& app);
  // Before the relay stops: tells the supervisor and closes the endpoint.
  void Stopping();
  // After it stopped with its log drained: the last day-log lines to the journal.
  void Stopped();

 private:
  ServiceManager service_;
  StatusServer status_;
  std::unique_ptr<JournalMirror> journal_;  // under systemd with a journal only
};

}  // namespace kx::relay::program
