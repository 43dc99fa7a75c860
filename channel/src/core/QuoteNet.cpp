/*
 * Holds the four links (quotation, history, option, test), made by a factory so tests can supply
 * their own, and drives them from settings read out of the configuration file. Openings connect
 * history before quotation and remember the addresses that worked, so the retry logins can reopen
 * a dropped link to the same server. Logins send a built frame and wait in Exchange for the
 * answer; the saved credentials in quoteTexts_ and optionTexts_ are reused by the retry calls.
 * CloseChannel raises aborts_ and wakes the waiters, which ends any login wait running at that
 * moment. GetFrame hands received frames to the terminal, consuming clock and hang-up frames and
 * expanding compressed history frames.
 */
#include "QuoteNet.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <thread>

#include "ChannelTexts.h"
#include "channel/FrameFormat.h"
#include "channel/LoginFrames.h"
#include "channel/LzwExpand.h"
#include "platform/IniFile.h"
#include "platform/Library.h"
#include "platform/MappedFile.h"
#include "platform/NetAdapters.h"
#include "platform/SystemClockSet.h"
#include "tunnel/ProxyMessages.h"

namespace kx::channel {
namespace {

constexpr const char* kDefaultAddress = "127.0.0.1";
constexpr int kChannelTypePort = 8100;
constexpr const char* kHiddenPassword = "******";
// Server times outside these bounds cannot be right (2000-01-01 .. 2100-01-01 UTC).
constexpr int64_t kEarliestServerTime = 946684800;
constexpr int64_t kLatestServerTime = 4102444800;

// A null pointer gives an empty string. Otherwise the copy ends at the first NUL or after max
// characters, whichever comes first.
std::string Cut(const char* s, size_t max) {
  if (!s) return {};
  size_t n = strnlen(s, max);
  return std::string(s, n);
}

std::string Lower(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The expander tells of a dictionary it could not get. The day log is enciphered, so the
// notice also goes to standard error, where the user of the terminal can read it (the message
// box of the original has no counterpart in a library without a window).
std::atomic<DayLog*> gNoMemoryLog{nullptr};
// Reads whichever log the newest QuoteNet registered; once none is registered, the notice goes
// only to standard error.
void NoMemoryNotice(const char* text, const char* title) {
  std::fprintf(stderr, "QuoteChannel %s: %s\n", title, text);
  if (DayLog* log = gNoMemoryLog.load()) log->Printf("%s: %s", title, text);
}

}  // namespace

QuoteNet::QuoteNet(std::string folder, const platform::Clock* clock, LinkFactory makeLink)
    : folder_(std::move(folder)),
      clock_(clock),
      log_(folder_, clock),
      setClock_(&platform::SetSystemClock),
      clockSynced_(&platform::SystemClockSynchronised) {
  // The default factory makes a real Socket for each link, all four sharing this object's day log.
  if (!makeLink) makeLink = [](int id, DayLog* log) { return std::make_unique<Socket>(id, log); };
  quote_ = makeLink(kQuote, &log_);
  hist_ = makeLink(kHist, &log_);
  option_ = makeLink(kOption, &log_);
  test_ = makeLink(kTest, &log_);
  // A non-empty folder always ends in '/'; an empty one stays empty.
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  gNoMemoryLog.store(&log_);
  SetLzwNoMemoryNotifier(&NoMemoryNotice);
}

QuoteNet::~QuoteNet() {
  ReleaseAll();
  DayLog* mine = &log_;
  // The global is cleared only if it still points at this log, so a log registered later by
  // another instance stays in place.
  gNoMemoryLog.compare_exchange_strong(mine, nullptr);
}

void QuoteNet::ReleaseAll() {
  quote_->Release();
  hist_->Release();
  option_->Release();
  test_->Release();
}

void QuoteNet::SetFolder(const std::string& folder) {
  folder_ = folder;
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  log_.SetFolder(folder_);
}

void QuoteNet::SetClock(const platform::Clock* clock) {
  clock_ = clock;
  log_.SetClock(clock);
}

void QuoteNet::SetClockSetter(ClockSetter set, SyncCheck synced) {
  // Null arguments fall back to the platform functions, so setClock_ and clockSynced_ are never
  // null when OnClockFrame calls them.
  setClock_ = set ? set : &platform::SetSystemClock;
  clockSynced_ = synced ? synced : &platform::SystemClockSynchronised;
}

void QuoteNet::SetIdleLimitMs(uint32_t ms) {
  for (QuoteLink* s : {quote_.get(), hist_.get(), option_.get(), test_.get()}) s->SetIdleLimitMs(ms);
}

void QuoteNet::SetTunnelTimeoutMs(uint32_t ms) {
  for (QuoteLink* s : {quote_.get(), hist_.get(), option_.get(), test_.get()}) s->SetTunnelTimeoutMs(ms);
}

QuoteLink& QuoteNet::socket(Which w) {
  switch (w) {
    case kQuote: return *quote_;
    case kHist: return *hist_;
    case kOption: return *option_;
    // Any value other than the three named ones selects the test link.
    default: return *test_;
  }
}

// --- configuration ------------------------------------------------------------------------

int QuoteNet::TcpPort() { return platform::GetProfileInt(configPath(), "SYSTEM", "TcpPort", 8200); }

ProxySettings QuoteNet::ReadProxy(int id) {
  ProxySettings p;
  const std::string ini = configPath();
  // With Proxy=0 the returned settings keep type 0, which means a direct connection.
  if (platform::GetProfileInt(ini, "SYSTEM", "Proxy", 0) == 0) return p;
  p.host = platform::GetProfileString(ini, "SYSTEM", "ProxyHost", "127.0.0.1").substr(0, 19);
  p.port = platform::GetProfileInt(ini, "SYSTEM", "ProxyPort", 1080);
  std::string type = platform::GetProfileString(ini, "SYSTEM", "ProxyType", "Socket4");
  // "Socket5" gives SOCKS5, "Socket4" (also the default) gives SOCKS4, and any other text gives
  // HTTP.
  p.type = type == "Socket5" ? tunnel::kProxySocks5 : type == "Socket4" ? tunnel::kProxySocks4 : tunnel::kProxyHttp;
  p.auth = platform::GetProfileInt(ini, "SYSTEM", "ProxyAuth", 0) != 0;
  p.user = platform::GetProfileString(ini, "SYSTEM", "ProxyAuthName", "username").substr(0, 127);
  p.password = platform::GetProfileString(ini, "SYSTEM", "ProxyAuthPass", "password").substr(0, 127);
  // The proxy password never goes to the log.
  log_.Printf(text::kProxySet, id, p.type, p.host.c_str(), p.port, p.auth ? 1 : 0, p.user.c_str(), kHiddenPassword);
  return p;
}

// Tab 0 gives "SERVERS", tab 1 "SERVERS01", tab 2 "SERVERS02". Any other value gives an empty
// name, which NewOpenChannel treats as no servers and WriteServerList replaces with "SERVERS".
std::string QuoteNet::ServerSection() {
  int tab = platform::GetProfileInt(configPath(), "SYSTEM", "ServerGroupTabNum", 0);
  if (tab == 0) return "SERVERS";
  if (tab == 1 || tab == 2) {
    char s[16];
    std::snprintf(s, sizeof s, "SERVERS%02d", tab);
    return s;
  }
  return "";
}

void QuoteNet::MakeSystemTmp() {
  std::string dir = platform::GetProfileString(configPath(), "SYSTEM", "SystemDir", "c:\\Quorin");
  platform::MakeDirs(platform::ResolvePath(folder_, dir + "\\Tmp"));
}

// --- opening --------------------------------------------------------------------------------

int QuoteNet::OpenOne(Which w, const std::string& address, int port) {
  QuoteLink& s = socket(w);
  // The proxy settings are read again at each opening, so a configuration change applies from the
  // next connect.
  int ok = s.ConnectServer(address, port, ReadProxy(s.id()));
  if (ok) {
    // Addresses are remembered only after a successful connect. The retry logins reopen to these,
    // and do nothing while they are still empty.
    if (w == kQuote) quoteAddr_ = address;
    if (w == kHist) histAddr_ = address;
  }
  return ok;
}

int QuoteNet::OpenChannel() {
  MakeSystemTmp();
  std::string addr = Cut(platform::GetProfileString(configPath(), "SYSTEM", "CEI_Addr", kDefaultAddress).c_str(), 79);
  std::snprintf(channelType_, sizeof channelType_, "%s:%d", addr.c_str(), kChannelTypePort);
  int port = TcpPort();
  // History is opened first. If the quotation opening then fails, history stays connected and the
  // call still returns 0.
  if (!OpenOne(kHist, addr, port)) {
    log_.Printf(text::kOpenHistFail, addr.c_str());
    return 0;
  }
  if (!OpenOne(kQuote, addr, port)) {
    log_.Printf(text::kOpenQuotFail, addr.c_str());
    return 0;
  }
  return 1;
}

int QuoteNet::NewOpenChannel(int index, int selector) {
  MakeSystemTmp();
  const std::string ini = configPath();
  std::string section = ServerSection();
  std::vector<std::string> servers;
  int num = section.empty() ? 0 : platform::GetProfileInt(ini, section, "Num", 0);
  for (int i = 1; i <= num && i <= 99; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "CEI_Addr%02d", i);
    std::istringstream words(platform::GetProfileString(ini, section, key, ""));
    std::string name, address;
    // Each value is "name address" split on whitespace, and only the address is kept. An entry
    // with fewer than two words is skipped.
    if (words >> name >> address) servers.push_back(address.substr(0, 79));
  }
  if (servers.empty()) servers = {kDefaultAddress, kDefaultAddress};
  // The list is never empty here, so the bounds are valid: with 3 servers, index 5 selects 2 and
  // index -1 selects 0.
  int cur = std::clamp(index, 0, static_cast<int>(servers.size()) - 1);
  std::string typeAddr = Cut(platform::GetProfileString(ini, "SYSTEM", "CEI_Addr", kDefaultAddress).c_str(), 79);
  std::snprintf(channelType_, sizeof channelType_, "%s:%d", typeAddr.c_str(), kChannelTypePort);
  const std::string& addr = servers[static_cast<size_t>(cur)];
  int port = TcpPort();
  // Selector 0 opens history and then quotation, 1 opens only history, and any other value opens
  // only quotation.
  if (selector == 0 || selector == 1) {
    if (!OpenOne(kHist, addr, port)) {
      log_.Printf(text::kNewOpenHistFail, addr.c_str(), cur);
      return 0;
    }
  }
  if (selector != 1) {
    if (!OpenOne(kQuote, addr, port)) {
      log_.Printf(text::kNewOpenQuotFail, addr.c_str(), cur);
      return 0;
    }
  }
  return 1;
}

int QuoteNet::NewOpenChannelEx(const char* address, int selector) {
  // Unlike NewOpenChannel, this neither creates the Tmp directory nor updates channelType_.
  std::string addr = Cut(address, 79);
  int port = TcpPort();
  if (selector == 0 || selector == 1) {
    if (!OpenOne(kHist, addr, port)) {
      log_.Printf(text::kExOpenHistFail, addr.c_str());
      return 0;
    }
  }
  if (selector != 1) {
    if (!OpenOne(kQuote, addr, port)) {
      log_.Printf(text::kExOpenQuotFail, addr.c_str());
      return 0;
    }
  }
  return 1;
}

int QuoteNet::OpenOptionChannel(const char* address, int port, int retry) {
  std::string addr = Cut(address, 79);
  if (OpenOne(kOption, addr, port)) {
    log_.Line(text::kOptionOpenOk);
    return 1;
  }
  log_.Line(text::kOptionOpenFail);
  log_.Printf("OpenOptionChannel, theNet.OpenOptionTCP( szIP, Port, bRetry) failed! szIP:%s, Port:%d, bRetry:%d",
              addr.c_str(), port, retry);
  return 0;
}

int QuoteNet::NewOpenTestChannel(const char* address, int port) {
  log_.Line("NewOpenTestChannel");
  std::string addr = Cut(address, 79);
  if (OpenOne(kTest, addr, port)) return 1;
  log_.Printf(text::kTestOpenFail, addr.c_str(), port);
  return 0;
}

int QuoteNet::CheckChannel(int kind) {
  switch (kind) {
    // Any state other than 0 counts as open, including one still connecting. Kind 0 needs both
    // links, and unknown kinds always report 1.
    case 0: return quote_->State() != 0 && hist_->State() != 0 ? 1 : 0;
    case 1: return hist_->State() != 0 ? 1 : 0;
    case 2: return quote_->State() != 0 ? 1 : 0;
    case 3: return option_->State() != 0 ? 1 : 0;
    default: return 1;
  }
}

int QuoteNet::CloseChannel(int index) {
  log_.Printf(text::kCloseChannel, index);
  // Ends the login waits running now; later logins start with the new count.
  aborts_.fetch_add(1);
  for (QuoteLink* s : {quote_.get(), hist_.get(), option_.get(), test_.get()}) s->WakeWaiters();
  // Index 1 closes only history, 0 and -1 close both links, and any other value closes only
  // quotation. Only -1 also stops the links' threads.
  if (index == 0 || index == -1 || index == 1) hist_->CloseSocket();
  if (index != 1) quote_->CloseSocket();
  if (index == -1) {
    hist_->Release();
    quote_->Release();
  }
  return 1;
}

int QuoteNet::CloseOptionChannel(int index) {
  log_.Printf(text::kCloseOption, index);
  option_->CloseSocket();
  if (index == -1) option_->Release();
  return 1;
}

int QuoteNet::CloseTestChannel(int index) {
  log_.Printf(text::kCloseTest, index);
  test_->CloseSocket();
  if (index == -1) test_->Release();
  return 1;
}

// --- frames ---------------------------------------------------------------------------------

int QuoteNet::SendFrame(Which w, const char* frame, int length) {
  QuoteLink& s = socket(w);
  int st = s.State();
  if (st != kStateLoggedIn) {
    const char* t = w == kQuote ? text::kSendQuotFail : w == kHist ? text::kSendHistFail : text::kSendOptFail;
    log_.Printf(t, st);
    return 0;
  }
  // The low 16 bits are the length; anything a send cannot carry is refused here, not dropped later.
  size_t len = static_cast<uint16_t>(length);
  if (!frame || len == 0) return 0;
  // loggedInOnly makes the link refuse the frame if its state dropped below logged-in after the
  // check above.
  return s.SendData(reinterpret_cast<const uint8_t*>(frame), len, nullptr, true) ? 1 : 0;
}

void QuoteNet::HangUp(const char* text, int type) {
  log_.Printf(text, type);
  // Both main links are closed whichever link received the hang-up, the option link included.
  hist_->CloseSocket();
  quote_->CloseSocket();
}

void QuoteNet::OnClockFrame(const uint8_t* f, size_t length) {
  if (length < kFrameHeadSize + 4) {
    log_.Printf("clock frame of %d bytes ignored: too short", static_cast<int>(length));
    return;
  }
  // The server time is 4 little-endian bytes of seconds right after the frame head. It and the
  // offset from local time are logged even when clock setting is off.
  int64_t server = static_cast<int64_t>(Le32(f + kFrameHeadSize));
  int64_t local = static_cast<int64_t>(std::time(nullptr));
  log_.Printf("server time %lld, offset %lld s", static_cast<long long>(server), static_cast<long long>(server - local));
  // Setting the machine's clock is off unless the configuration asks for it.
  if (platform::GetProfileInt(configPath(), "SYSTEM", "SetClockFromServer", 0) == 0) return;
  // The lower bound is inclusive and the upper exclusive: 946684800 passes, 4102444800 is refused.
  if (server < kEarliestServerTime || server >= kLatestServerTime) {
    log_.Printf("server time %lld refused: out of range", static_cast<long long>(server));
    return;
  }
  // An existing time service takes precedence, so the clock is not set against it.
  if (clockSynced_()) {
    log_.Line("clock not set: it is kept by a time service");
    return;
  }
  if (!setClock_(server, 500)) log_.Line("clock not set: refused by the system");
}

int QuoteNet::GetFrame(Which w, char* buffer, short* length) {
  // Zeroed first, so every return of 0 below leaves the length at 0.
  if (length) *length = 0;
  if (!buffer || !length) return 0;
  QuoteLink& s = socket(w);
  size_t size = 0;
  // TakeInto copies at most kTerminalBuffer bytes but reports the frame's whole size, so a longer
  // frame is still caught by the size check below.
  if (!s.TakeInto(reinterpret_cast<uint8_t*>(buffer), kTerminalBuffer, &size)) return 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(buffer);
  uint8_t type = p[1];
  if (type == 4) {
    // Clock frames are consumed on every link, but only the quotation, history and test links act
    // on them.
    if (w != kOption) OnClockFrame(p, size);
    return 0;
  }
  if (type == 9) {
    HangUp(w == kQuote ? text::kHangupQuot : w == kHist ? text::kHangupHist : text::kHangupOpt, type);
    return 0;
  }
  if (size > kMaxHandOut) {
    log_.Printf("flag:%d frame type %d of %d bytes dropped: longer than the terminal's buffer", s.id(), type,
                static_cast<int>(size));
    return 0;
  }
  if (w == kHist && (type == 180 || type == 185 || type == 186 || type == 188) && size >= kFrameHeadSize + 5 &&
      std::memcmp(p + kFrameHeadSize, "QMC15", 5) == 0) {
    // Expanded data goes behind the frame's header, so the compressed frame moves aside first;
    // the whole must fit the length the terminal gets.
    std::memcpy(histFrame_.data(), p, size);
    size_t got = 0;
    // The output is limited to kMaxHandOut minus the head, so the head plus the expanded data
    // always fit what the terminal is allowed to get.
    uint16_t rc = LzwExpand(histFrame_.data() + kFrameHeadSize, size - kFrameHeadSize,
                            reinterpret_cast<uint8_t*>(buffer) + kFrameHeadSize, kMaxHandOut - kFrameHeadSize, &got);
    if (rc != kLzwOk) {
      log_.Printf("flag:%d history frame type %d dropped: expansion failed (%d)", s.id(), type, rc);
      return 0;
    }
    // The length field now holds the expanded size: 3000 expanded bytes give a field of 3000 and a
    // length of 3000 + kFrameHeadSize.
    PutLe16(reinterpret_cast<uint8_t*>(buffer) + 2, static_cast<uint16_t>(got));
    *length = static_cast<short>(got + kFrameHeadSize);
    return 1;
  }
  *length = static_cast<short>(size);
  return 1;
}

int QuoteNet::Ping() {
  // A 4-byte frame with a zero length field. It is sent only to links that are logged in, send
  // failures are ignored, and the call always returns 0.
  const uint8_t ping[4] = {kFrameMark, 0x56, 0, 0};
  for (QuoteLink* s : {hist_.get(), quote_.get()})
    s->SendData(ping, sizeof ping, nullptr, true);
  return 0;
}

int QuoteNet::PingOption() {
  const uint8_t ping[4] = {kFrameMark, 0x56, 0, 0};
  option_->SendData(ping, sizeof ping, nullptr, true);
  return 0;
}

int QuoteNet::GetLatestInfo() {
  const uint8_t req[6] = {kFrameMark, 0x0C, 2, 0, 0, 0};
  // loggedInOnly is left false, so this request may also go out on a link that is connected but
  // not logged in.
  return option_->SendData(req, sizeof req) ? 1 : 0;
}

// Measured on the injected clock; the subtraction is unsigned, so start must not be later than the
// current tick.
bool QuoteNet::WaitTimedOut(uint64_t start, uint64_t ms) const { return clock_->Ticks() - start >= ms; }

int QuoteNet::TestApply() {
  // The length field 36 counts the bytes after the 4-byte head of this 40-byte request.
  uint8_t req[40] = {kFrameMark, 0x01, 36, 0};
  uint64_t start = platform::TickCount();
  for (int i = 0;; ++i) {
    if (test_->SendData(req, sizeof req)) return 1;
    log_.Printf("TestApply theNet.SendToCheckSocket failed! FrameBuff:%s, sizeof(FRAME_HEAD) + FramePtr->wDataSize:%d, i=%d",
                ":", static_cast<int>(sizeof req), i);
    // Only a connection still being made is worth another try.
    if (test_->State() != kStateConnecting || platform::TickCount() - start >= 600) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int QuoteNet::TestApplyEx(int value) {
  uint8_t req[12] = {kFrameMark, kExMark, 0x10, 0x02, 0, 0, 4, 0};
  // The 4-byte value follows the extended head, matching the length 4 written at offset 6.
  PutLe32(req + 8, static_cast<uint32_t>(value));
  uint64_t start = platform::TickCount();
  for (int i = 0;; ++i) {
    if (test_->SendData(req, sizeof req)) return 1;
    log_.Printf("TestApply_Ex theNet.SendToCheckSocket failed! FrameBuff:%s, sizeof(FRAME_HEAD) + pHead->length:%d, i=%d",
                ":l", static_cast<int>(sizeof req), i);
    if (test_->State() != kStateConnecting || platform::TickCount() - start >= 600) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int QuoteNet::ReceiveTestInfo() {
  uint64_t start = clock_->Ticks();
  // Waits up to 5 s in 50 ms steps, discarding any other frames. It ends early once the test link
  // is neither connected nor logged in.
  while (!WaitTimedOut(start, 5000)) {
    int st = test_->State();
    if (st != kStateConnected && st != kStateLoggedIn) return 0;
    std::string f;
    if (!test_->WaitFrame(&f, 50)) continue;
    if (f.size() >= 2 && static_cast<uint8_t>(f[0]) == kFrameMark && f[1] == 0x01) return 1;
  }
  return 0;
}

int QuoteNet::ReceiveTestInfoEx(void* record) {
  if (!record) return 0;
  uint64_t start = clock_->Ticks();
  while (!WaitTimedOut(start, 3000)) {
    int st = test_->State();
    if (st != kStateConnected && st != kStateLoggedIn) return 0;
    std::string f;
    if (!test_->WaitFrame(&f, 50)) continue;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(f.data());
    // Only an extended frame of type word 0x4210 carrying exactly 8 bytes fills the record; other
    // frames are discarded.
    if (f.size() >= kFrameHeadExSize + 8 && p[0] == kFrameMark && p[1] == kExMark && Le16(p + 2) == 0x4210 &&
        Le16(p + 6) == 8) {
      std::memcpy(record, p + kFrameHeadExSize, 8);
      return 1;
    }
  }
  return 0;
}

// --- logins ---------------------------------------------------------------------------------

void QuoteNet::WriteServerList(const uint8_t* frame, size_t length) {
  std::vector<std::string> list = ParseServerList(frame, length);
  // An empty or unusable list keeps the servers already configured.
  if (list.empty()) return;
  std::string section = ServerSection();
  if (section.empty()) section = "SERVERS";
  // Rewrites Num and the keys CEI_Addr01, CEI_Addr02 and so on. The lambda returns false at the
  // first Set that fails. Keys left over from a longer list are not removed, but readers stop at
  // Num.
  platform::EditProfile(configPath(), [&](platform::IniFile& ini) {
    std::string name = ini.ReadString(section, text::kServerNameKey, text::kServerNameDefault).substr(0, 39);
    if (name.find_first_of("\r\n") != std::string::npos) name = text::kServerNameDefault;
    if (!ini.Set(section, "Num", std::to_string(list.size()))) return false;
    for (size_t i = 0; i < list.size(); ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "CEI_Addr%02d", static_cast<int>(i + 1));
      char value[160];
      // Values take the form "<name><NN> <address>", which NewOpenChannel splits back on
      // whitespace to reach the address.
      std::snprintf(value, sizeof value, "%s%02d %s", name.c_str(), static_cast<int>(i + 1), list[i].c_str());
      if (!ini.Set(section, key, value)) return false;
    }
    return true;
  });
}

int QuoteNet::Exchange(Which w, const std::vector<uint8_t>& frame, Login kind) {
  QuoteLink& s = socket(w);
  // A CloseChannel after this point changes aborts_, which ends the wait below.
  uint64_t abortsAtStart = aborts_.load();
  // Noted before the frame goes out, so an answer's delay is never counted short.
  uint64_t start = clock_->Ticks();
  uint64_t gen = 0;
  // gen ties the later SetLogin to the connection this frame was queued on.
  if (!s.SendData(frame.data(), frame.size(), &gen)) return kLoginNoAnswer;
  for (;;) {
    // Whole seconds are compared, so 9999 ms gives 9 and the wait goes on, while 10000 ms ends it.
    if ((clock_->Ticks() - start) / 1000 >= 10) return kLoginNoAnswer;
    if (aborts_.load() != abortsAtStart) return kLoginNoAnswer;
    if (s.State() != kStateConnected) return kLoginNoAnswer;
    std::string f;
    if (!s.WaitFrame(&f, 50)) continue;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(f.data());
    int result = -1;
    // 7 and 20 mean success and 8 means refusal; 19, 73 and 88 return their own codes. Any other
    // type is ignored and the wait goes on.
    switch (p[1]) {
      case 7:
      case 20: result = kLoginOk; break;
      case 8: return kLoginRefused;
      case 19: return kLogin19;
      case 73: return kLogin73;
      case 88: return kLogin88;
      case kTypeServerList:
        if (kind == Login::kOld || kind == Login::kNew || kind == Login::kOption) WriteServerList(p, f.size());
        break;
      case kTypeLoginNew: {
        // The older login forms know nothing of this answer.
        if (kind == Login::kOld || kind == Login::kOldHist) break;
        LoginReply r = ParseLoginReply(p, f.size());
        if (!r.valid) break;
        // The new form keeps the reply information every time, the history form only when the
        // status is 1.
        bool keep = kind == Login::kNew || (kind == Login::kNewHist && r.status == 1);
        if (keep) {
          std::memset(replyInfo_, 0, sizeof replyInfo_);
          std::memcpy(replyInfo_, r.info, r.infoLength);
        }
        // Status 0 is success, 1 is refusal, and any other value is treated as no answer.
        if (r.status == 0) result = kLoginOk;
        else if (r.status == 1) return kLoginRefused;
        else return kLoginNoAnswer;
        break;
      }
      default: break;
    }
    if (result == kLoginOk) {
      // The connection the login went out on may have closed since the answer came: then the
      // login has failed, and the state stays what the close made it.
      return s.SetLogin(gen) ? kLoginOk : kLoginNoAnswer;
    }
  }
}

std::string QuoteNet::MacText(QuoteLink& s) {
  std::string local = s.localAddress();
  platform::AdapterInfo a = platform::PrimaryAdapter();
  // The MAC is sent only when the link's local address is unbound or matches the primary adapter.
  // Otherwise the text is empty and the frame's MAC bytes stay zero.
  if (local != "0.0.0.0" && local != a.ipv4) return {};
  std::string mac;
  // Dashes are dropped, so "00-1A-2B-3C-4D-5E" becomes "001A2B3C4D5E", and BuildNewLogin then
  // sends its characters 8 to 11, "4D5E".
  for (char c : a.mac)
    if (c != '-') mac += c;
  return mac;
}

int QuoteNet::UserCheckNew(Which w, Login kind, int ad, int flag, const LoginTexts& t) {
  QuoteLink& s = socket(w);
  const char* name = kind == Login::kNew ? "UserCheck_NEW" : kind == Login::kNewHist ? "UserCheckForHS_NEW" : "UserCheck_Option";
  log_.Printf("%s::LocalTime:%s", name, clientText_.c_str());
  if (kind == Login::kNewHist && s.TraceOne()) log_.Line("******SendToHDataSocket");
  NewLoginFields f;
  f.ad = ad == 1;
  f.user = t.user;
  f.password = t.password;
  // mark is 0 for the history login and 1 for the others; the option login always sends flag 0.
  f.mark = kind == Login::kNewHist ? 0 : 1;
  // Unparsable version text gives -1, which goes out as 0xFFFFFFFF.
  f.version = VersionNumber(t.version);
  f.firstNumber = t.firstNumber;
  f.secondNumber = t.secondNumber;
  f.macText = MacText(s);
  f.clientText = clientText_;
  f.flag = kind == Login::kOption ? 0 : static_cast<uint8_t>(flag);
  return Exchange(w, BuildNewLogin(f), kind);
}

int QuoteNet::CheckNameAndPWDExWhenLogOn(const char* user, const char* password, const char* version, int first,
                                         int second, int ad, int flag) {
  // The stored name and password are lowered and cut to 15 characters; the retry logins reuse
  // them.
  quoteTexts_.user = Lower(Cut(user, 15));
  quoteTexts_.password = Lower(Cut(password, 15));
  quoteTexts_.version = Cut(version, 31);
  quoteTexts_.firstNumber = first;
  quoteTexts_.secondNumber = second;
  const LoginTexts& t = quoteTexts_;
  // History is tried only after quotation succeeds. Tracing starts on whichever link failed and
  // stops once it succeeds.
  int r = UserCheckNew(kQuote, Login::kNew, ad, flag, t);
  if (r != 0) {
    log_.Printf("CheckNameAndPWDExWhenLogOn theNet.UserCheck failed! Port:%d, gUserName:%s, gPassWord:%s, szVersionNo:%s, bAD:%d",
                r, t.user.c_str(), kHiddenPassword, t.version.c_str(), ad);
    log_.Line(text::kQuotLoginFail);
    quote_->StartTrace();
    return r;
  }
  quote_->StopTrace();
  log_.Line(text::kQuotLoginOk);
  r = UserCheckNew(kHist, Login::kNewHist, ad, flag, t);
  if (r == 0) {
    log_.Line(text::kHistLoginOk);
    hist_->StopTrace();
    return 0;
  }
  log_.Printf("CheckNameAndPWDExWhenLogOn theNet.UserCheckForHS failed! HPort:%d, gUserName:%s, gPassWord:%s, szVersionNo:%s, bAD:%d",
              r, t.user.c_str(), kHiddenPassword, t.version.c_str(), ad);
  log_.Line(text::kHistLoginFail);
  hist_->StartTrace();
  return r;
}

int QuoteNet::CheckNameAndPWDWhenRetry() {
  const LoginTexts& t = quoteTexts_;
  int port = TcpPort();
  // Only what failed is redone: a logged-in connection is left alone, a dropped one is
  // reopened to the server it was using.
  if (quote_->State() == kStateNone && !quoteAddr_.empty()) OpenOne(kQuote, quoteAddr_, port);
  if (quote_->State() != kStateLoggedIn) {
    // The retry uses the old login form with the stored name and password; the call takes no
    // arguments of its own.
    int r = Exchange(kQuote, BuildOldLogin(t.user, t.password), Login::kOld);
    if (r != 0) {
      log_.Printf("CheckNameAndPWDWhenRetry theNet.UserCheck(gUserName, gPassWord, TRUE) failed! Port:%d, gUserName:%s, gPassWord:%s",
                  r, t.user.c_str(), kHiddenPassword);
      log_.Line(text::kRetryQuotFail);
      return r;
    }
  }
  if (hist_->State() == kStateNone && !histAddr_.empty()) OpenOne(kHist, histAddr_, port);
  if (hist_->State() != kStateLoggedIn) {
    int r = Exchange(kHist, BuildOldLogin(t.user, t.password), Login::kOldHist);
    if (r != 0) {
      log_.Printf("CheckNameAndPWDWhenRetry theNet.UserCheckForHS(gUserName, gPassWord, TRUE) failed! HPort:%d, gUserName:%s, gPassWord:%s",
                  r, t.user.c_str(), kHiddenPassword);
      return r;
    }
  }
  return 0;
}

int QuoteNet::CheckNameAndPWDExWhenRetry(const char* version, int selector, int ad) {
  const LoginTexts& t = quoteTexts_;
  // The version given here is only logged; the login itself sends the version stored by
  // CheckNameAndPWDExWhenLogOn.
  std::string shownVersion = Cut(version, 31);
  int port = TcpPort();
  // Selector 0 does history and then quotation, 1 only history, and any other value only
  // quotation. A link already logged in counts as success without a new login.
  if (selector == 0 || selector == 1) {
    if (hist_->State() == kStateNone && !histAddr_.empty()) OpenOne(kHist, histAddr_, port);
    int r = hist_->State() == kStateLoggedIn ? 0 : UserCheckNew(kHist, Login::kNewHist, ad, 1, t);
    if (r != 0) {
      log_.Printf("CheckNameAndPWDExWhenRetry theNet.UserCheckForHS failed! HPort:%d, gUserName:%s, gPassWord:%s, szVersionNo:%s",
                  r, t.user.c_str(), kHiddenPassword, shownVersion.c_str());
      log_.Line(text::kRetryExHistFail);
      hist_->StartTrace();
      return r;
    }
    hist_->StopTrace();
    log_.Line(text::kRetryExHistOk);
    if (selector == 1) return 0;
  }
  if (quote_->State() == kStateNone && !quoteAddr_.empty()) OpenOne(kQuote, quoteAddr_, port);
  int r = quote_->State() == kStateLoggedIn ? 0 : UserCheckNew(kQuote, Login::kNew, ad, 1, t);
  if (r != 0) {
    log_.Printf("CheckNameAndPWDExWhenRetry theNet.UserCheck failed! Port:%d, gUserName:%s, gPassWord:%s, szVersionNo:%s",
                r, t.user.c_str(), kHiddenPassword, shownVersion.c_str());
    log_.Line(text::kRetryExQuotFail);
    quote_->StartTrace();
    return r;
  }
  log_.Line(text::kRetryExQuotOk);
  quote_->StopTrace();
  return 0;
}

int QuoteNet::CheckOptionUser(const char* user, const char* password, const char* version, int first, int second,
                              int ad) {
  // The option credentials are kept apart from the quotation ones, so each retry uses its own.
  optionTexts_.user = Lower(Cut(user, 15));
  optionTexts_.password = Lower(Cut(password, 15));
  optionTexts_.version = Cut(version, 31);
  optionTexts_.firstNumber = first;
  optionTexts_.secondNumber = second;
  const LoginTexts& t = optionTexts_;
  int r = UserCheckNew(kOption, Login::kOption, ad, 0, t);
  if (r == 0) {
    log_.Line(text::kOptLoginOk);
    return 0;
  }
  log_.Line(text::kOptLoginFail);
  log_.Printf("CheckOptionUser theNet.UserCheck_Option failed! Port:%d, gUserName:%s, gPassWord:%s, szVersionNo:%s, bAD:%d",
              r, t.user.c_str(), kHiddenPassword, t.version.c_str(), ad);
  return r;
}

int QuoteNet::CheckOptionUserWhenRetry(const char* version, int ad) {
  const LoginTexts& t = optionTexts_;
  std::string shownVersion = Cut(version, 31);
  // A link that is already logged in counts as success without sending a login.
  int r = option_->State() == kStateLoggedIn ? 0 : UserCheckNew(kOption, Login::kOption, ad, 0, t);
  if (r == 0) {
    log_.Line(text::kRetryOptOk);
    return 0;
  }
  log_.Printf("CheckOptionUserWhenRetry theNet.UserCheck_Option failed! Port:%d, gUserName:%s, gPassWord:%s, szVersionNo:%s, bAD:%d",
              r, t.user.c_str(), kHiddenPassword, shownVersion.c_str(), ad);
  log_.Line(text::kRetryOptFail);
  return r;
}

int QuoteNet::SendForLogin(const char* textIn) {
  // Kept for the client-text field of later new-form logins; the returned size counts one byte for
  // a terminator.
  clientText_ = Cut(textIn, 31);
  return static_cast<int>(clientText_.size()) + 1;
}

}  // namespace kx::channel
