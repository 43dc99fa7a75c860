// MailSender: mails the file named on its command line to the support mailbox and logs the
// result in a day log beside itself. The exit code carries no result of the mailing; it is not
// 0 only when no window could be opened at all.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "MailWindow.h"
#include "mailer/CommandLine.h"
#include "mailer/DayLog.h"
#include "mailer/MailSettings.h"
#include "mailer/MailWorker.h"
#include "platform/Clock.h"
#include "platform/Encoding.h"
#include "platform/Library.h"

namespace {

// Exit code when no window can be opened (no display, no usable platform plugin).
constexpr int kExitNoDisplay = 2;

const kx::mailer::DayLog* g_log = nullptr;
QtMessageHandler g_previousHandler = nullptr;

// Qt ends the process with an abort when it cannot open a window, which would leave no trace
// in the day log: say why there and end with an exit code instead.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && g_log) {
    std::string why = kx::mailer::StripControls(platform::Utf8ToGbk(message.toStdString()));
    g_log->Write("no window could be opened, nothing sent: " + why);
    std::fprintf(stderr, "MailSender: no window could be opened, nothing sent: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(kExitNoDisplay);
  }
  if (g_previousHandler) g_previousHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kx::mailer;
  // Taken before Qt removes the options it knows from argv.
  std::string commandLine = JoinCommandLine(argc, argv);

  const std::string dir = platform::ProgramDir();
  DayLog log(dir, platform::SystemClock::Instance());
  g_log = &log;
  g_previousHandler = qInstallMessageHandler(OnQtMessage);
  QApplication app(argc, argv);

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
  g_log = nullptr;
  return 0;
}
