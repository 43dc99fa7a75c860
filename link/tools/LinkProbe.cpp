// LinkProbe: logs one account in to a trade server through the link library, loaded by its
// Windows name and driven through its flat operations exactly as the relay drives it, sends
// one funds query and prints what comes back.
//   LinkProbe HOST PORT ACCOUNT PASSWORD
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Clock.h"
#include "platform/Encoding.h"
#include "platform/Library.h"
#include <thread>

namespace {
using NewLinkFn = void* (*)(bool);
using DelLinkFn = int (*)(void*);
using InitFn = int (*)(void*, const char*, int);
using SetFn = int (*)(void*, const char*, const char*, int, int);
using LoginFn = int (*)(void*, const char*);
using SendFn = int (*)(void*, const char*, const char*);
using RecvFn = int (*)(void*, char*);

// Makes a reply printable: each 0x01 field separator becomes a space, and the GBK text is
// converted to UTF-8.
std::string Show(const char* text) {
  std::string s;
  for (const char* p = text; *p; ++p) s += (*p == '\x01') ? ' ' : *p;
  return platform::GbkToUtf8(s);
}
}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means a usage error, 1 a library problem or failed exchange, and 0 only that a
  // reply to the query arrived.
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s HOST PORT ACCOUNT PASSWORD\n", argv[0]);
    return 2;
  }
  std::string err;
  void* lib = platform::LoadLibraryByName("CTA_LinkManager.dll", {}, &err);
  if (!lib) {
    std::fprintf(stderr, "link: %s\n", err.c_str());
    return 1;
  }
  // All seven entry points are resolved before any is called, so a library lacking one ends with
  // exit code 1 instead of a call through null.
  auto newLink = reinterpret_cast<NewLinkFn>(platform::GetProc(lib, "DEPHI_NewLink"));
  auto delLink = reinterpret_cast<DelLinkFn>(platform::GetProc(lib, "DEPHI_DelLink"));
  auto init = reinterpret_cast<InitFn>(platform::GetProc(lib, "DEPHI_Init"));
  auto set = reinterpret_cast<SetFn>(platform::GetProc(lib, "DEPHI_Set"));
  auto login = reinterpret_cast<LoginFn>(platform::GetProc(lib, "DEPHI_A"));
  auto send = reinterpret_cast<SendFn>(platform::GetProc(lib, "DEPHI_Send"));
  auto recv = reinterpret_cast<RecvFn>(platform::GetProc(lib, "DEPHI_RecvBuff"));
  if (!newLink || !delLink || !init || !set || !login || !send || !recv) {
    std::fprintf(stderr, "link: the library lacks a flat operation\n");
    return 1;
  }
  const std::string account = argv[3];
  void* link = newLink(false);
  // The port goes through atoi, so text that is not a number becomes 0.
  init(link, argv[1], std::atoi(argv[2]));
  set(link, account.c_str(), "0004", 30, 1);
  // Login body of tag=value fields carrying the account and password from the command line, with
  // every field, the last included, ended by 0x01.
  const std::string body = "10001=" + account + "\x01" "10002=" + argv[4] +
                           "\x01" "10407=8\x01" "10461=0001\x01" "10550=8001\x01" "10003=7\x01" "10004=0\x01"
                           "108=30\x01" "11001=D\x01" "11002=6\x01" "141=0\x01" "789=0\x01" "10291=1\x01"
                           "11366=1\x01" "16105=\x01";
  int rc = login(link, body.c_str());
  std::printf("link %s: login to %s:%s -> %d\n", account.c_str(), argv[1], argv[2], rc);
  static char buf[4097];
  int result = 1;
  if (rc == 0) {
    // Only a non-negative receive counts as a message and is printed.
    if (recv(link, buf) >= 0) std::printf("link %s: <- %s\n", account.c_str(), Show(buf).c_str());
    rc = send(link, "10908=1\x01" "10001=demo\x01", "11200");
    std::printf("link %s: -> funds query 11200 -> %d\n", account.c_str(), rc);
    // Polls for up to five seconds, pausing 10 ms after each empty receive; result becomes 0 at
    // the first message.
    const uint64_t deadline = platform::TickCount() + 5000;
    while (platform::TickCount() < deadline) {
      if (recv(link, buf) >= 0) {
        std::printf("link %s: <- %s\n", account.c_str(), Show(buf).c_str());
        result = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Once created, the link is deleted on every path, a failed login included.
  delLink(link);
  std::fflush(stdout);
  return result;
}
