// The OrderRelay program's two faces over the same relay: windows (RunWithWindows, present
// when the program is built with its windows) and a console without a display (RunHeadless).
#pragma once
#include <string>

#include "platform/SingleInstance.h"
#include "relay/model/RelayApp.h"

namespace kx::relay::program {

struct ProgramArgs {
  std::string dir;        // folder of "CTAinfo.ini" and the logs; ends in "/"
  bool headless = false;
  int passwordFd = -1;    // start-up password entries, one per line, from this descriptor
};

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;    // the relay could not start
inline constexpr int kExitRefused = 2;   // the start-up password was not given
inline constexpr int kExitUsage = 64;

int RunHeadless(RelayApp& app, platform::SingleInstance& instance, const ProgramArgs& args);
int RunWithWindows(RelayApp& app, platform::SingleInstance& instance, const ProgramArgs& args, int argc, char** argv);

}  // namespace kx::relay::program
