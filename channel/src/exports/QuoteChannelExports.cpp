// The exported operations: thin wrappers over the one connection set. No exception leaves.
#include "channel/QuoteChannel.h"

#include <exception>

#include "../core/QuoteNet.h"
#include "platform/Library.h"

// Gives each exported symbol default visibility, so it stays reachable from outside the shared
// library even when the rest of its symbols are hidden.
#define KX_EXPORT __attribute__((visibility("default")))

using kx::channel::QuoteNet;

// The one connection set; it also installs the expander's no-memory notice into its log.
QuoteNet& Net() {
  // A function-local static, built on the first exported call (C++11 makes that construction
  // thread-safe). Its folder is the program's folder.
  static QuoteNet net(platform::ProgramDir());
  return net;
}

// Runs f and returns its value, turning any exception into fallback. Because fallback is declared
// as decltype(f()), it always has the wrapped call's return type.
template <typename F>
static auto Guard(F&& f, decltype(f()) fallback) -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

extern "C" {

KX_EXPORT int gbTCPChannelOK = 1;
KX_EXPORT int gbUDPChannelOK = 0;

KX_EXPORT int OpenChannel() { return Guard([] { return Net().OpenChannel(); }, 0); }
// Only index and selector reach the connection set; the unnamed arguments are accepted so that the
// exported signature keeps its five ints, and are then dropped. The same holds for the other
// exports with unnamed parameters.
KX_EXPORT int NewOpenChannel(int index, int, int, int, int selector) {
  return Guard([&] { return Net().NewOpenChannel(index, selector); }, 0);
}
KX_EXPORT int NewOpenChannelEx(const char* address, int, int, int selector, int) {
  return Guard([&] { return Net().NewOpenChannelEx(address, selector); }, 0);
}
KX_EXPORT int OpenOptionChannel(const char* address, int port, int retry) {
  return Guard([&] { return Net().OpenOptionChannel(address, port, retry); }, 0);
}
KX_EXPORT int NewOpenTestChannel(const char* address, int port) {
  return Guard([&] { return Net().NewOpenTestChannel(address, port); }, 0);
}
KX_EXPORT int CheckChannel(int kind) { return Guard([&] { return Net().CheckChannel(kind); }, 0); }
KX_EXPORT int CloseChannel(int index) { return Guard([&] { return Net().CloseChannel(index); }, 0); }
KX_EXPORT int CloseOptionChannel(int index) { return Guard([&] { return Net().CloseOptionChannel(index); }, 0); }
KX_EXPORT int CloseTestChannel(int index) { return Guard([&] { return Net().CloseTestChannel(index); }, 0); }

// The three send exports differ only in the connection they name: quotation, history or option.
KX_EXPORT int SendAFrame(const char* frame, int length) {
  return Guard([&] { return Net().SendFrame(kx::channel::kQuote, frame, length); }, 0);
}
KX_EXPORT int SendAFrameToHDataSocket(const char* frame, int length) {
  return Guard([&] { return Net().SendFrame(kx::channel::kHist, frame, length); }, 0);
}
KX_EXPORT int SendAFrameToOption(const char* frame, int length) {
  return Guard([&] { return Net().SendFrame(kx::channel::kOption, frame, length); }, 0);
}
// The buffer has to meet QuoteNet::GetFrame's size rule (at least kTerminalBuffer bytes). On
// failure, or on an exception, the result is 0.
KX_EXPORT int GetACeiFrame(char* buffer, short* length) {
  return Guard([&] { return Net().GetFrame(kx::channel::kQuote, buffer, length); }, 0);
}
KX_EXPORT int GetATcpFrameFromHDataSocket(char* buffer, short* length) {
  return Guard([&] { return Net().GetFrame(kx::channel::kHist, buffer, length); }, 0);
}
KX_EXPORT int GetOptionTcpFrame(char* buffer, short* length) {
  return Guard([&] { return Net().GetFrame(kx::channel::kOption, buffer, length); }, 0);
}

KX_EXPORT int Ping() { return Guard([] { return Net().Ping(); }, 0); }
KX_EXPORT int pingOptionApply() { return Guard([] { return Net().PingOption(); }, 0); }
KX_EXPORT int GetLatestInfo() { return Guard([] { return Net().GetLatestInfo(); }, 0); }
KX_EXPORT int TestApply() { return Guard([] { return Net().TestApply(); }, 0); }
KX_EXPORT int TestApply_Ex(int value) { return Guard([&] { return Net().TestApplyEx(value); }, 0); }
KX_EXPORT int ReceiveTestInfo() { return Guard([] { return Net().ReceiveTestInfo(); }, 0); }
KX_EXPORT int ReceiveTestInfo_Ex(void* record) { return Guard([&] { return Net().ReceiveTestInfoEx(record); }, 0); }

KX_EXPORT int CheckNameAndPWDExWhenLogOn(int, const char* user, const char* password, const char* version, int first,
                                         int second, int bAD, int flag) {
  // The fallback 3 is kLoginNoAnswer, so an exception inside any login reaches the terminal as a
  // login that got no answer.
  return Guard([&] { return Net().CheckNameAndPWDExWhenLogOn(user, password, version, first, second, bAD, flag); }, 3);
}
KX_EXPORT int CheckNameAndPWDWhenRetry(int) { return Guard([] { return Net().CheckNameAndPWDWhenRetry(); }, 3); }
KX_EXPORT int CheckNameAndPWDExWhenRetry(int, const char* version, int selector, int bAD) {
  return Guard([&] { return Net().CheckNameAndPWDExWhenRetry(version, selector, bAD); }, 3);
}
KX_EXPORT int CheckOptionUser(const char* user, const char* password, const char* version, int first, int second,
                              int bAD) {
  return Guard([&] { return Net().CheckOptionUser(user, password, version, first, second, bAD); }, 3);
}
KX_EXPORT int CheckOptionUserWhenRetry(const char* version, int bAD) {
  return Guard([&] { return Net().CheckOptionUserWhenRetry(version, bAD); }, 3);
}
KX_EXPORT int SendForLogin(const char* text, int) { return Guard([&] { return Net().SendForLogin(text); }, 0); }
// Unguarded, these return pointers into the static instance's fixed arrays (2,300 and 128 bytes).
// The arrays last as long as that instance.
KX_EXPORT char* GetUserLoginReplyInfo() { return Net().replyInfo(); }
KX_EXPORT char* GetChannelType() { return Net().channelType(); }
// Writes through the caller's pointer and returns that pointer. A null pointer comes back as null,
// and nothing is read.
KX_EXPORT int64_t* GetLastHQRecvTime(int64_t* result) {
  if (result) *result = Net().LastRecvTime(kx::channel::kQuote);
  return result;
}
KX_EXPORT int64_t* GetLastHSRecvTime(int64_t* result) {
  if (result) *result = Net().LastRecvTime(kx::channel::kHist);
  return result;
}
KX_EXPORT int64_t* GetLastOptionRecvTime(int64_t* result) {
  if (result) *result = Net().LastRecvTime(kx::channel::kOption);
  return result;
}
KX_EXPORT int GetKXVersion() { return 3000; }

}  // extern "C"
