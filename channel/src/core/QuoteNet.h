// theNet: the channel's four connections, its configuration, the frame operations that the
// terminal calls and the logins. One object serves one terminal; the exported operations all
// work on one static instance, tests build their own with their own folder and clock.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ChannelSocket.h"
#include "DayLog.h"
#include "channel/FrameFormat.h"
#include "platform/Clock.h"

namespace kx::channel {

// Login results.
enum LoginResult : int { kLoginOk = 0, kLoginRefused = 1, kLogin88 = 2, kLoginNoAnswer = 3, kLogin19 = 4, kLogin73 = 5 };

// Connection selector of the open and retry operations.
enum Which : int { kQuote = 1, kHist = 2, kOption = 3, kTest = 4 };

struct LoginTexts {
  std::string user;
  std::string password;
  std::string version = "6.1.008";
  int firstNumber = 0;
  int secondNumber = 0;
};

class QuoteNet {
 public:
  // Makes the connection with the given identifier (1 quotation, 2 history, 3 option, 4 test),
  // logging to log. The default makes TCP connections.
  using LinkFactory = std::function<std::unique_ptr<QuoteLink>(int id, DayLog* log)>;

  // folder: where "config.ini" is read and the log's "Tmp" folder lies (the program's folder).
  explicit QuoteNet(std::string folder, const platform::Clock* clock = &platform::SystemClock::Instance(),
                    LinkFactory makeLink = nullptr);
  ~QuoteNet();

  void SetFolder(const std::string& folder);
  void SetClock(const platform::Clock* clock);
  std::string configPath() const { return folder_ + "config.ini"; }
  DayLog& log() { return log_; }
  QuoteLink& socket(Which w);

  // --- opening and closing (1 success, 0 failure) ---
  int OpenChannel();
  int NewOpenChannel(int index, int selector);
  int NewOpenChannelEx(const char* address, int selector);
  int OpenOptionChannel(const char* address, int port, int retry);
  int NewOpenTestChannel(const char* address, int port);
  int CheckChannel(int kind);
  int CloseChannel(int index);
  int CloseOptionChannel(int index);
  int CloseTestChannel(int index);

  // --- frames ---
  int SendFrame(Which w, const char* frame, int length);
  // Hands out the oldest frame of the connection (quotation, history or option) into buffer
  // (at least kTerminalBuffer bytes); 1 with *length set, or 0 with *length 0 (the buffer's
  // content is then undefined: a consumed frame may have passed through it).
  int GetFrame(Which w, char* buffer, short* length);
  int Ping();
  int PingOption();
  int GetLatestInfo();
  int TestApply();
  int TestApplyEx(int value);
  int ReceiveTestInfo();
  int ReceiveTestInfoEx(void* record);

  // --- logins ---
  int CheckNameAndPWDExWhenLogOn(const char* user, const char* password, const char* version, int first, int second,
                                 int ad, int flag);
  int CheckNameAndPWDWhenRetry();
  int CheckNameAndPWDExWhenRetry(const char* version, int selector, int ad);
  int CheckOptionUser(const char* user, const char* password, const char* version, int first, int second, int ad);
  int CheckOptionUserWhenRetry(const char* version, int ad);
  int SendForLogin(const char* text);
  char* replyInfo() { return replyInfo_; }
  char* channelType() { return channelType_; }
  int64_t LastRecvTime(Which w) { return socket(w).lastRecvTime(); }

  const LoginTexts& quoteTexts() const { return quoteTexts_; }
  const LoginTexts& optionTexts() const { return optionTexts_; }

  // Clock setting from a server's type-4 frame goes through these (tests put fakes in).
  using ClockSetter = bool (*)(int64_t unixSeconds, int milliseconds);
  using SyncCheck = bool (*)();
  void SetClockSetter(ClockSetter set, SyncCheck synced);

  // The logins' answer wait (10 s) and the test waits follow this clock; shortened idle limits
  // and tunnel time-outs reach every connection.
  void SetIdleLimitMs(uint32_t ms);
  void SetTunnelTimeoutMs(uint32_t ms);
  void ReleaseAll();

 private:
  enum class Login { kOld, kOldHist, kNew, kNewHist, kOption };
  int Exchange(Which w, const std::vector<uint8_t>& frame, Login kind);
  int UserCheckNew(Which w, Login kind, int ad, int flag, const LoginTexts& t);
  int OpenOne(Which w, const std::string& address, int port);
  ProxySettings ReadProxy(int id);
  int TcpPort();
  std::string ServerSection();
  void WriteServerList(const uint8_t* frame, size_t length);
  void OnClockFrame(const uint8_t* frame, size_t length);
  void HangUp(const char* text, int type);
  void MakeSystemTmp();
  std::string MacText(QuoteLink& s);
  bool WaitTimedOut(uint64_t start, uint64_t ms) const;

  std::string folder_;
  const platform::Clock* clock_;
  DayLog log_;
  std::unique_ptr<QuoteLink> quote_, hist_, option_, test_;
  // The texts of the last full login of each kind (quotation/history and option apart).
  LoginTexts quoteTexts_, optionTexts_;
  std::string clientText_;
  std::string quoteAddr_, histAddr_;
  // A compressed history frame moves here while it expands into the terminal's buffer.
  std::vector<uint8_t> histFrame_ = std::vector<uint8_t>(kTerminalBuffer);
  char replyInfo_[2300] = {};
  char channelType_[128] = {};
  // CloseChannel counts here; a login wait ends when the count moves past the value it began with.
  std::atomic<uint64_t> aborts_{0};
  ClockSetter setClock_;
  SyncCheck clockSynced_;
};

}  // namespace kx::channel
