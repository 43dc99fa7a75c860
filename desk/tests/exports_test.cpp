// The library as its hosts see it: loaded at run time by its Windows file name, operations
// looked up by their exported names.
#include <gtest/gtest.h>

#include <QApplication>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <sys/socket.h>

#include "desk/DeskCommon.h"
#include "platform/Library.h"
#include "platform/Socket.h"

namespace {

// Members are initialized in declaration order, so lib is loaded before any GetProc lookup uses
// it. Each pointer's type comes from the header's own declaration through decltype, so calls
// through it use the exported signature. Moving lib below the lookups would make them run on an
// unset handle.
struct Desk {
  void* lib = platform::LoadLibraryByName("DeskCommon.dll");
  decltype(&::GetMemInfo) getMemInfo = reinterpret_cast<decltype(getMemInfo)>(platform::GetProc(lib, "GetMemInfo"));
  decltype(&::GetSysInfo) getSysInfo = reinterpret_cast<decltype(getSysInfo)>(platform::GetProc(lib, "GetSysInfo"));
  decltype(&::HttpLoadUrl) httpLoadUrl = reinterpret_cast<decltype(httpLoadUrl)>(platform::GetProc(lib, "HttpLoadUrl"));
  decltype(&::ShowPrompt) showPrompt = reinterpret_cast<decltype(showPrompt)>(platform::GetProc(lib, "ShowPrompt"));
  decltype(&::ShowPromptEx) showPromptEx =
      reinterpret_cast<decltype(showPromptEx)>(platform::GetProc(lib, "ShowPromptEx"));
  decltype(&::CloseLastBalloon) closeLastBalloon =
      reinterpret_cast<decltype(closeLastBalloon)>(platform::GetProc(lib, "CloseLastBalloon"));
  decltype(&::SendPromptMessage) sendPromptMessage =
      reinterpret_cast<decltype(sendPromptMessage)>(platform::GetProc(lib, "SendPromptMessage"));
};

// Reads whitespace-separated key/number pairs and returns the number after the first "MemTotal:"
// key. It returns -1 if the stream ends or a read fails before that key is seen.
long long MemTotalKb() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  long long kb = 0;
  while (in >> key >> kb)
    if (key == "MemTotal:") return kb;
  return -1;
}

// Answers one request on loopback with a canned HTTP reply.
class CannedServer {
 public:
  // Listens on loopback port 0 with a backlog of 4, so the system picks a free port, which
  // LocalPort then reports. One background thread serves exactly one connection. It waits up to 5
  // s for a client, reads a single chunk of up to 2048 bytes without parsing it, sends the reply
  // and ends. If no client arrives it returns without sending, so the join in the destructor
  // cannot hang.
  explicit CannedServer(std::string reply) : listen_(platform::ListenTcp("127.0.0.1", 0, 4)) {
    port_ = platform::LocalPort(listen_.fd());
    thread_ = std::thread([this, reply] {
      if (!platform::WaitReadable(listen_.fd(), 5000)) return;
      platform::Socket c(::accept(listen_.fd(), nullptr, nullptr));
      char buf[2048];
      size_t got = 0;
      platform::RecvSome(c.fd(), buf, sizeof buf, 2000, &got);
      platform::SendAll(c.fd(), reply.data(), reply.size(), 2000);
    });
  }
  // Joining here means each server must outlive the fetch made against it, which is why the tests
  // scope every server in its own block.
  ~CannedServer() { thread_.join(); }
  // The path is fixed, and the server ignores whatever request it gets.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/t"; }

 private:
  platform::Socket listen_;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace

TEST(DeskExports, ShouldBeFoundByTheirNames) {
  Desk d;
  ASSERT_NE(d.lib, nullptr);
  EXPECT_NE(d.getMemInfo, nullptr);
  EXPECT_NE(d.getSysInfo, nullptr);
  EXPECT_NE(d.httpLoadUrl, nullptr);
  EXPECT_NE(d.showPrompt, nullptr);
  EXPECT_NE(d.showPromptEx, nullptr);
  EXPECT_NE(d.closeLastBalloon, nullptr);
  EXPECT_NE(d.sendPromptMessage, nullptr);
}

// The total must match the kernel's MemTotal, capped at INT_MAX. A machine with 3,000,000,000 kB
// would expect INT_MAX.
TEST(DeskExports, ShouldReportTheKernelsMemoryFigures) {
  Desk d;
  ASSERT_NE(d.getMemInfo, nullptr);
  int total = -1, avail = -1;
  ASSERT_EQ(d.getMemInfo(&total, &avail), 1);
  long long want = MemTotalKb();
  EXPECT_EQ(total, want > INT_MAX ? INT_MAX : want);
  EXPECT_GT(avail, 0);
  EXPECT_LE(avail, total);
  // Both outputs are preset to 7 so that a 0 afterwards proves the call wrote it. A null
  // out-pointer makes the call fail with 0 and zero the other output.
  total = avail = 7;
  EXPECT_EQ(d.getMemInfo(nullptr, &avail), 0);
  EXPECT_EQ(avail, 0);
  EXPECT_EQ(d.getMemInfo(&total, nullptr), 0);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(d.getMemInfo(nullptr, nullptr), 0);
}

// The first call learns the text, and need is its length plus the NUL. The call is all-or-nothing:
// at need - 1 it returns 0 and every '#' survives. At exactly need it returns 1, and buf[need]
// stays '#'.
TEST(DeskExports, ShouldWriteTheMachineTextOnlyWhenItFits) {
  Desk d;
  ASSERT_NE(d.getSysInfo, nullptr);
  char buf[256];
  ASSERT_EQ(d.getSysInfo(buf, sizeof buf), 1);
  const std::string text = buf;
  const int need = static_cast<int>(text.size()) + 1;
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(d.getSysInfo(buf, need - 1), 0);
  for (char c : buf) ASSERT_EQ(c, '#');
  EXPECT_EQ(d.getSysInfo(buf, need), 1);
  EXPECT_EQ(std::string(buf), text);
  EXPECT_EQ(buf[need], '#');
  EXPECT_EQ(d.getSysInfo(nullptr, 100), 0);
  EXPECT_EQ(d.getSysInfo(buf, 0), 0);
  EXPECT_EQ(d.getSysInfo(buf, -1), 0);
}

// With size 10 and a 20-byte body, only 9 characters plus a NUL fit, giving "012345678". Byte 10
// must stay untouched. On a 404 the first 10 bytes are zeroed rather than filled with the error
// page.
TEST(DeskExports, ShouldFetchTextIntoTheCallersBufferOrLeaveItEmpty) {
  Desk d;
  ASSERT_NE(d.httpLoadUrl, nullptr);
  char buf[16];
  {
    CannedServer s("HTTP/1.0 200 OK\r\nContent-Length: 20\r\n\r\n0123456789abcdefghij");
    std::memset(buf, '#', sizeof buf);
    d.httpLoadUrl(s.Url().c_str(), buf, 10);
    EXPECT_EQ(std::string(buf), "012345678");
    EXPECT_EQ(buf[10], '#') << "nothing past the caller's size";
  }
  {
    CannedServer s("HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\nnope");
    std::memset(buf, '#', sizeof buf);
    d.httpLoadUrl(s.Url().c_str(), buf, 10);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(buf[i], '\0');
  }
  // An unusable URL still empties the buffer. Null arguments must not crash. A size of 0 or -3
  // leaves even buf[0] alone.
  std::memset(buf, '#', sizeof buf);
  d.httpLoadUrl("no url at all", buf, sizeof buf);
  EXPECT_EQ(buf[0], '\0');
  d.httpLoadUrl(nullptr, buf, sizeof buf);
  d.httpLoadUrl("http://127.0.0.1:1/", nullptr, 10);
  buf[0] = '#';
  d.httpLoadUrl("http://127.0.0.1:1/", buf, 0);
  d.httpLoadUrl("http://127.0.0.1:1/", buf, -3);
  EXPECT_EQ(buf[0], '#');
}

// Without a QApplication, ShowPrompt leaves the handle at its sentinel value and there is no
// balloon for CloseLastBalloon to close.
TEST(DeskExports, ShouldShowBalloonsOnlyWithAnApplication) {
  Desk d;
  ASSERT_NE(d.showPrompt, nullptr);
  PromptSettings s{};
  s.displayTime = 0;
  s.style = 2;
  void* sentinel = reinterpret_cast<void*>(0x5);
  void* h = sentinel;
  d.showPrompt(nullptr, &h, &s, 100, 100, 300, 200, nullptr, 0);
  EXPECT_EQ(h, sentinel) << "no application: nothing is shown";
  EXPECT_EQ(d.closeLastBalloon(), 0);

  // This must be set before QApplication is constructed, so that Qt needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "desk_exports_tests";
  // QApplication keeps references to argc and argv, so both must stay alive for as long as app
  // exists. argv also ends with a null entry.
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  d.showPrompt(nullptr, &h, &s, 100, 100, 300, 200, nullptr, 0);
  ASSERT_NE(h, sentinel);
  EXPECT_EQ(d.sendPromptMessage(h, PROMPT_MSG_STOP_TIMERS), 1);
  PromptSettingsEx e{};
  void* h2 = nullptr;
  d.showPromptEx(nullptr, &h2, &e, 100, 100, 300, 200, nullptr, 1);
  ASSERT_NE(h2, nullptr);
  // CloseLastBalloon closes only the most recent balloon, h2. A second call finds none, even
  // though h is still open. Closing h by message succeeds once and then reports 0.
  EXPECT_EQ(d.closeLastBalloon(), 1);
  EXPECT_EQ(d.closeLastBalloon(), 0) << "the last one is gone; the earlier one is not 'last'";
  EXPECT_EQ(d.sendPromptMessage(h, PROMPT_MSG_CLOSE_NOW), 1);
  EXPECT_EQ(d.sendPromptMessage(h, PROMPT_MSG_CLOSE_NOW), 0);
  // Runs the deletions that Qt posted as deferred while closing, before app is destroyed at the
  // end of the scope.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
