// MailSender: mails the file named on its command line to the support mailbox and logs the
// result in a day log beside itself. The exit code carries no result.
#include <QApplication>
#include <string>

#include "MailWindow.h"
#include "mailer/CommandLine.h"
#include "mailer/DayLog.h"
#include "mailer/MailSettings.h"
#include "mailer/MailWorker.h"
#include "platform/Clock.h"
#include "platform/Library.h"

int main(int argc, char** argv) {
  using namespace kx::mailer;
  // Taken before Qt removes the options it knows from argv.
  std::string commandLine = JoinCommandLine(argc, argv);
  QApplication app(argc, argv);

  const std::string dir = platform::ProgramDir();
  DayLog log(dir, platform::SystemClock::Instance());
  std::string settingsError;
  MailSettings settings = MailSettings::Load(dir + kSettingsFileName, &settingsError);
  if (!settingsError.empty()) log.Write(settingsError);

  MailWindow window;
  // Declared after the window so it is stopped and joined before the window goes.
  MailWorker worker(commandLine, settings, log);
  window.SetStarter([&worker](MailWindow::CloseFn close) {
    worker.Start([close = std::move(close)](MailOutcome) { close(); });
  });
  window.exec();
  return 0;
}
