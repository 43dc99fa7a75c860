// The mailer's whole job, from the command line to the logged result: check the argument, open
// the file, choose account and subject, hold the SMTP conversation, log the outcome once.
// Run() does it on the calling thread; Start() on a thread of its own that the destructor
// stops and joins (Abort() first wakes any wait on the server).
#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "mailer/DayLog.h"
#include "mailer/MailSettings.h"
#include "mailer/TcpTransport.h"
#include "platform/Thread.h"

namespace kx::mailer {

enum class MailOutcome { BadArgument, NoFile, ConnectFailed, LoginFailed, SendFailed, Sent, Aborted };

class MailWorker {
 public:
  // commandLine: the raw line (program path, a blank, the argument). log is not owned.
  MailWorker(std::string commandLine, MailSettings settings, const DayLog& log);
  ~MailWorker();
  MailWorker(const MailWorker&) = delete;
  MailWorker& operator=(const MailWorker&) = delete;

  // Does the job and logs its result. After Abort() the result of a failure is not logged.
  MailOutcome Run();
  // Runs the job on the worker thread, then calls onDone there (not after Abort()).
  void Start(std::function<void(MailOutcome)> onDone);
  // Ends the conversation at once: pending waits on the server return, later steps fail.
  void Abort();

  // The GBK text logged for an outcome (Aborted: empty).
  static const char* OutcomeText(MailOutcome o);

 private:
  std::string commandLine_;
  MailSettings settings_;
  const DayLog& log_;
  TcpTransport transport_;
  std::atomic<bool> aborted_{false};
  platform::Thread thread_;
};

}  // namespace kx::mailer
