// OrderRelay: relays one trading client to up to ten futures accounts.
//
//   OrderRelay [--dir D] [--headless] [--password-fd N]
//
// --dir D          folder of "CTAinfo.ini", "NewMsgTag.dat" and "CTALog" (default: the
//                  program's own folder)
// --headless       no windows: the same relay, driven from the console; SIGINT/SIGTERM stop it
//                  in order with every log line written
// --password-fd N  read start-up password entries from descriptor N, one per line (instead of
//                  the terminal); a password is never taken from the command line
//
// One copy runs per folder: a later start asks the running one to come forward and ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "RelayProgram.h"
#include "platform/Library.h"

namespace {

using namespace kx::relay;

bool ParseArgs(int argc, char** argv, program::ProgramArgs* a) {
  a->dir = platform::ProgramDir();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--headless") {
      a->headless = true;
    } else if (arg == "--dir" && i + 1 < argc) {
      a->dir = platform::ResolvePath(argv[++i], ".") + "/";
    } else if (arg == "--password-fd" && i + 1 < argc) {
      char* end = nullptr;
      const long fd = std::strtol(argv[++i], &end, 10);
      if (!end || *end || fd < 0 || fd > 1 << 20) return false;
      a->passwordFd = static_cast<int>(fd);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  program::ProgramArgs args;
  if (!ParseArgs(argc, argv, &args)) {
    std::fprintf(stderr, "usage: OrderRelay [--dir D] [--headless] [--password-fd N]\n");
    return program::kExitUsage;
  }
  platform::SingleInstance instance;
  std::string err;
  const std::string lockPath = args.dir + "OrderRelay.lock";
  switch (instance.Take(lockPath, &err)) {
    case platform::SingleInstance::kFirst:
      break;
    case platform::SingleInstance::kOther: {
      const bool raised = platform::SingleInstance::AskToRaise(lockPath, 3000);
      std::printf("OrderRelay: already running in %s%s\n", args.dir.c_str(),
                  raised ? "; asked it to come forward" : "; it did not answer");
      return program::kExitOk;
    }
    case platform::SingleInstance::kFailed:
      std::fprintf(stderr, "OrderRelay: cannot take %s: %s\n", lockPath.c_str(), err.c_str());
      return program::kExitFailed;
  }

  RelayAppOptions opts;
  opts.programDir = args.dir;
  opts.linkDir = platform::ProgramDir();
  RelayApp app(opts);
  if (args.headless) return program::RunHeadless(app, instance, args);
  return program::RunWithWindows(app, instance, args, argc, argv);
}
