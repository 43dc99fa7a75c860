/*
 * Checks the platform helpers against fixed tables and against real threads and loopback sockets,
 * with no state shared between tests. The socket test follows the order the calls need: listen on
 * port 0, read back the port the system chose, connect, then accept, and only then send and
 * receive.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/socket.h>

#include "platform/Clock.h"
#include "platform/Encoding.h"
#include "platform/Library.h"
#include "platform/Socket.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

using namespace platform;

TEST(PlatformPath, ShouldResolveWindowsRelativeNames) {
  // Backslashes become slashes, ".." climbs one directory, the base works with or without its
  // trailing slash, an absolute name ignores the base, and ".." above the root stays at "/". For
  // example, "/opt/kx/bin/" with "..\\Data\\x.dat" drops "bin" and gives "/opt/kx/Data/x.dat".
  struct Case { const char* base; const char* name; const char* want; } cases[] = {
      {"/opt/kx/bin/", "CTAinfo.ini", "/opt/kx/bin/CTAinfo.ini"},
      {"/opt/kx/bin/", "..\\Data\\x.dat", "/opt/kx/Data/x.dat"},
      {"/opt/kx/bin", ".\\CTALog\\System\\", "/opt/kx/bin/CTALog/System/"},
      {"/opt/kx/bin/", "/etc/abs", "/etc/abs"},
      {"/", "..\\..\\x", "/x"},
  };
  for (auto& c : cases) EXPECT_EQ(ResolvePath(c.base, c.name), c.want) << c.name;
}

TEST(PlatformLibrary, ShouldMapDllNamesToSharedObjects) {
  // A ".dll" suffix is dropped in any letter case, and "lib" and ".so" are added.
  EXPECT_EQ(MapLibraryName("CTA_LinkManager.dll"), "libCTA_LinkManager.so");
  EXPECT_EQ(MapLibraryName("DeskCommon.DLL"), "libDeskCommon.so");
  // Any directory part written with backslashes is dropped before the name is mapped.
  EXPECT_EQ(MapLibraryName("..\\x\\KXTrade"), "libKXTrade.so");
  std::string err;
  // A failed load returns nullptr and leaves a reason in err.
  EXPECT_EQ(LoadLibraryByName("NoSuchLibrary.dll", "/nonexistent", &err), nullptr);
  EXPECT_FALSE(err.empty());
}

TEST(PlatformLibrary, ShouldTellDecoratedNamesFromPlainOnes) {
  // Only a name with text before its last "@" and only digits after it counts as decorated: "@20"
  // has nothing before, "_$_X@2a" has a letter after, and "a@b@12" passes by its last "@".
  const std::pair<const char*, bool> cases[] = {
      {"_$_Mean@20", true}, {"Fn@0", true},   {"Mean", false},     {"_$_Mean@", false},
      {"@20", false},       {"_$_X@2a", false}, {"a@b@12", true}, {nullptr, false},
  };
  for (const auto& [name, decorated] : cases) EXPECT_EQ(platform::IsDecoratedName(name), decorated) << (name ? name : "null");
  // Neither form is looked up without a library.
  EXPECT_EQ(platform::GetProc(nullptr, "_$_Mean@20"), nullptr);
}

TEST(PlatformEncoding, ShouldRoundTripGbkAndCutOnCharacterBoundaries) {
  const std::string gbk = "\xd0\xa3\xd1\xe9\xc2\xeb\xb4\xed\xce\xf3";  // 校验码错误
  EXPECT_EQ(GbkToUtf8(gbk), "校验码错误");
  EXPECT_EQ(Utf8ToGbk("校验码错误"), gbk);
  // GbkSafeCut returns a length no greater than the limit that does not end inside a character: a
  // limit of 3 gives 2, and after "ab" a limit of 3 stops at 2 while 4 keeps 4.
  EXPECT_EQ(GbkSafeCut(gbk, 3), 2u);
  EXPECT_EQ(GbkSafeCut("ab" + gbk, 3), 2u);
  EXPECT_EQ(GbkSafeCut("ab" + gbk, 4), 4u);
  // A byte that cannot be converted comes out as "?" and the text around it is kept.
  EXPECT_EQ(GbkToUtf8("a\xff" "b"), "a?b");
}

TEST(PlatformEvent, ShouldReleaseOneWaiterForAutoResetAndAllForManual) {
  // The second argument starts the event signalled; an auto-reset event lets only the first wait
  // through, while a manual one stays signalled until Reset.
  Event autoEv(false, true);
  EXPECT_TRUE(autoEv.Wait(0));
  EXPECT_FALSE(autoEv.Wait(0));
  Event manual(true, true);
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(1));
}

TEST(PlatformThread, ShouldWakeAWaitingLoopOnStop) {
  Thread t;
  Event started(true);
  t.Start([&] {
    started.Set();
    while (!t.WaitStop(60000)) {}
  });
  // Waiting for started makes Stop arrive while the loop is inside its 60-second wait, so
  // finishing under 5 s shows that Stop wakes the wait.
  ASSERT_TRUE(started.Wait(5000));
  uint64_t t0 = TickCount();
  t.Stop();
  EXPECT_LT(TickCount() - t0, 5000u);
}

TEST(PlatformSocket, ShouldConnectSendAndTimeOutOnLoopback) {
  Socket l = ListenTcp("127.0.0.1", 0, 5);
  ASSERT_TRUE(l.valid());
  uint16_t port = LocalPort(l.fd());
  Socket c = ConnectTcp("127.0.0.1", port, 2000);
  ASSERT_TRUE(c.valid());
  Socket a(::accept(l.fd(), nullptr, nullptr));
  ASSERT_TRUE(a.valid());
  EXPECT_EQ(SendAll(c.fd(), "hello", 5, 1000), IoResult::Ok);
  char buf[8];
  EXPECT_EQ(RecvExact(a.fd(), buf, 5, 1000), IoResult::Ok);
  EXPECT_EQ(std::string(buf, 5), "hello");
  size_t got = 0;
  // Nothing more was sent, so a 20 ms RecvSome reports Timeout; once the client closes, the same
  // call reports Closed instead.
  EXPECT_EQ(RecvSome(a.fd(), buf, 8, 20, &got), IoResult::Timeout);
  c.Close();
  EXPECT_EQ(RecvSome(a.fd(), buf, 8, 1000, &got), IoResult::Closed);
}
