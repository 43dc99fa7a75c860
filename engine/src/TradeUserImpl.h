// CTradeUserImpl: the engine behind one API object. It owns the link, the identity, the queues
// between engine threads and the response thread, the log manager and the worker threads.
//
// Threads: host threads call the operations; the response thread (DealRsp) runs RunCycle and
// is the only thread that calls the host's callbacks (besides the logon answer of a first
// Login, delivered on the host thread inside Login). The log writer runs inside the log
// manager. Every producer of work for the response thread (injected messages, order updates,
// events, notifications, and the link when it can) signals wake_, so a callback follows its
// message at once; the cycle's period stays the wait's time-out.
//
// Locks (each guards only what is named; none is held while another is taken, and none while
// a callback runs): injectedLock_ the injected messages; orderLock_ the order updates;
// eventLock_ the events; notifyLock_ the pending notifications; serverLock_ the server list and the
// login record; identityLock_ the identity texts and bill state.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineData.h"
#include "LogManager.h"
#include "TradeLink.h"
#include "cipher/BlockCipher.h"
#include "kxtrade/TradeUserApi.h"
#include "platform/Clock.h"
#include "WakeEvent.h"
#include "platform/Thread.h"

namespace kx::engine {
class TradeBooks;
}

class CTradeUserImpl {
 public:
  struct Settings {
    const platform::Clock* clock = nullptr;  // null: the system clock
    std::string programDir;                  // empty: the running program's folder
    std::unique_ptr<kx::engine::LinkPort> link;  // null: the link library
    // The timed pauses of a relogin (tests shorten them).
    uint32_t reloginWaitMs = 1000;
    uint32_t reloginFailPauseMs = 500;
    // Replaces the response thread's timed pauses (tests record them): true ends the relogin as
    // a stop would.
    std::function<bool(uint32_t ms)> pause;
    // Replaces the order sender's timed waits (tests record them).
    std::function<bool(uint32_t ms)> orderPause;
    // Hands a finished HTML notice to the desktop's viewer (null: platform::ShellOpen).
    std::function<void(const std::string& path)> openFile;
  };

  // Cycle budgets of the response thread and its pauses.
  static constexpr uint32_t kCyclePeriodMs = 10;
  static constexpr int kOrderEmptyChecks = 100;
  static constexpr int kEventsPerCycle = 1;
  static constexpr int kPollsPerCycle = 100;
  static constexpr size_t kMaxPendingNotifies = 16;
  static constexpr uint32_t kLogDrainMs = 2000;
  // Relogins refused by the server (a code other than a network failure) in a row before the
  // engine gives up, so it never locks the account by retrying; the pause after each refusal
  // doubles from the failure pause up to kMaxRefusalPauseMs.
  static constexpr int kMaxReloginRefusals = 5;
  static constexpr uint32_t kMaxRefusalPauseMs = 30000;
  // Messages left in the link when it drops that one cycle hands to the handlers at most.
  static constexpr int kMaxDrainedOnDrop = 10000;
  // Login's result when the engine is logged in or relogging (or another Login runs).
  static constexpr int kLoginBusy = -1;

  // Engine event kinds whose data the response thread frees after the callback.
  static bool OwnsEventData(int kind) { return kind == 0 || kind == 2 || kind == 3 || kind == 10; }

  explicit CTradeUserImpl(Settings s);
  ~CTradeUserImpl();
  CTradeUserImpl(const CTradeUserImpl&) = delete;
  CTradeUserImpl& operator=(const CTradeUserImpl&) = delete;

  // Init's part: prepares the link, starts the log writer. False when something could not start.
  bool Start();
  // Release's part after the response thread stopped: logs the logout line, drains and stops the
  // log writer, closes the link, empties the queues and the server list.
  void Shutdown();

  // ---- callbacks and the response thread
  void SetSpi(CTradeUserSpi* spi) { spi_.store(spi); }
  void SetReleasing() { releasing_.store(true); }
  bool Releasing() const { return releasing_.load(); }
  // Starts the response thread: its entry is CTradeUserApi::DealRsp(api), or, without an API
  // object (tests), the loop itself. -1 when it already runs.
  int StartResponseThread(CTradeUserApi* api);
  // The response thread's loop: waits for work, runs a cycle, until stopped.
  void ResponseLoop();
  int StopResponseThread();
  // Release's stop: marks the engine releasing, cancels the link (a login the response thread
  // waits in ends at once), then joins the response thread.
  int StopForRelease();
  bool ResponseThreadRunning() const { return rspRunning_.load(); }
  // True on the response thread itself (inside a callback), where it cannot be stopped.
  bool OnResponseThread() const { return rspId_.load() == std::this_thread::get_id(); }
  // One cycle of the response thread after its wait; false when a stop was seen.
  void RunCycle();
  // Waits for work or the cycle period; true when the thread must stop.
  bool WaitForWork();

  // ---- producers (any thread)
  void PostInjected(std::unique_ptr<CTradeMsg> msg);  // framed here
  // wake false: the caller wakes the response thread itself (WakeResponseThread) once it is done.
  void PostOrderUpdate(const KXTD_Order& order, bool wake = true);
  // Wakes the response thread for posted work: a signal from other threads, a flag from its own
  // (it looks at the flag before it waits).
  void WakeResponseThread();
  // data is owned by the engine for kinds OwnsEventData; release frees it (null: delete[]).
  void PostEvent(int kind, void* data, int extra, void (*release)(void*) = nullptr);
  void PostNotify(int code);

  // ---- messages
  // Numbers, completes and sends a request (the message is consumed): the send result.
  int SendRequest(std::unique_ptr<CTradeMsg> msg);
  std::unique_ptr<CTradeMsg> NewRequest(int type);
  // Logs the receipt, runs the handler of the message's type: its result (-1 when unhandled).
  int HandleMessage(CTradeMsg& msg, int type);
  // A message built from a received text with the account index attached.
  std::unique_ptr<CTradeMsg> FromReceived(const char* text, size_t length);

  // ---- connection
  int AddIP(const KXTD_IpAndPort& server);
  int Login(const KXTD_Login& rec);
  int LoginState() const { return loginState_.load(); }
  void GetLinkIPInfo(KXTD_IpAndPort* out);
  void SetInChangeNP(int on);
  // Moves the account to another server on a fresh link: 0, or the link's result. -1 from
  // inside a callback (the response thread holds the link there).
  int ChangeNpForMulti(const KXTD_IpAndPort& server);
  void SetServerTime(int64_t seconds);
  int TradeType() const { return tradeType_.load(); }

  // ---- identity and bills
  int EncryptUserName(char* out, size_t cap);
  void SetDate(const char* date);
  void SetZjzh(const char* name);
  void GetBillInfo(KXTD_BillInfo* out);
  int CFMMCShown() const { return cfmmcShown_.load(); }
  std::string UserId();
  std::string FolderName();

  // ---- requests
  int Req12400(int which, const char* oldPw, const char* newPw);
  int Req13100(const KXTD_BankRecord& rec, const char* text, int value, const char* fundPw);
  int Req13200(const char* date, int flag);
  int Req13300(const char* from, const char* to, int automatic);
  int Req18177();
  int Refresh(int type);

  // ---- reference data, start-up chain and user files (DataHandlers.cpp, StartupChain.cpp)
  kx::engine::EngineData& Data() { return *data_; }
  // Points an API object at an engine (tests drive the exported operations on an engine they
  // built); null detaches it. The engine stays the caller's.
  static void BindApi(CTradeUserApi& api, CTradeUserImpl* impl) { api.m_pImpl = impl; }
  int AccountIndex() const { return accountIndex_.load(); }
  std::string ConnectionId();
  // The user's Data folder ("<program>/Users/<U>/Data"); empty before a login named it.
  std::string DataFolder();
  int Req12500(const KXTD_MaxPos& rec);
  int Req17600(const char* contract, int hedge);
  int Req17700(const char* contract);
  // Runs the handler of a reference-data, file or start-up answer: true with its result, false
  // for other types.
  bool HandleDataMessage(CTradeMsg& msg, int type, int* result);

  // ---- trading: orders, positions, fills, funds, bank, local books (TradeBooks)
  kx::engine::TradeBooks& Books() { return *books_; }
  platform::LocalTime Now() const { return clock_.Local(); }
  uint64_t Ticks() const { return clock_.Ticks(); }
  std::string TodayText() const { return Today(); }
  int NextPositionQuery() { return positionQueries_.fetch_add(1) + 1; }

  kx::engine::CKXLogManager& Log() { return log_; }
  const std::string& ProgramDir() const { return programDir_; }
  kx::engine::LinkPort& Link() { return *link_; }

 private:
  struct EngineEvent {
    int kind;
    void* data;
    int extra;
    void (*release)(void*);
  };
  void FreeEventData(EngineEvent& e);
  // The callback object; none while releasing, so nothing is delivered once Release began.
  CTradeUserSpi* Spi() const { return releasing_.load() ? nullptr : spi_.load(); }
  // A timed pause of the response thread that a stop ends at once: true when stopping.
  bool Pause(uint32_t ms);
  void Deliver(CTradeMsg& msg, int type, int result);
  void DeliverInjected();
  // Hands every queued order update to the host (response thread).
  void DeliverOrderUpdates();
  std::unique_ptr<KXTD_Order> PopOrderUpdate();
  std::unique_ptr<CTradeMsg> PopInjected();
  void LogReceipt(const CTradeMsg& msg, int type);
  int RunHandler(CTradeMsg& msg, int type);
  // Both are called with the link lock held and may leave it unlocked (pauses are made without
  // it); kReloginAbandoned: a stop or a server change took over, nothing more to do.
  void SuperviseLink(bool* linkDown, std::unique_lock<std::mutex>& onLink);
  static constexpr int kReloginAbandoned = -0x7fff;
  int ReloginAttempt(std::unique_lock<std::mutex>& onLink);
  // One connection attempt on the link: its result, with the link's own failures that are not
  // a server's answer (no host given, no answer in time) read as "no connection" (-2).
  int LinkLogin(const std::string& address, int port, const std::string& body);
  // Picks a spare server (same group as the current one first) and marks it in use.
  bool PickAlternative(KXTD_IpAndPort* out);
  // After a success on a picked server: every other entry becomes a spare again.
  void MarkPicked(const KXTD_IpAndPort& picked);
  int BalancingLoop(int result);
  // Takes one logon answer the link queued after a refused login and hands it on; true when
  // it was a busy-server refusal (-10100, -10106) with a server group to try instead.
  bool TakeLogonAnswer(int* result);
  size_t ServerCount();
  // Hands what the link still holds to the normal handlers (nothing received is lost).
  void DrainLink();
  void DeliverReceived();
  void GiveUpRelogin();
  // Proxy and ids of the login record, applied to the link before every connection.
  void ApplyLinkSettings(const KXTD_Login& rec);
  // Queues a received text for the response thread as it came (not framed again).
  void QueueReceived(const char* text);
  std::string BuildLoginText(const KXTD_Login& rec);
  void SetUpUser(const KXTD_Login& rec);
  void MarkServers(const std::string& address, int port);
  void ReadSwitches();
  std::string ConfigPath() const { return programDir_ + "config.ini"; }
  int HandleLogon(CTradeMsg& msg);
  int HandlePasswordChanged(CTradeMsg& msg);
  int HandleFundPasswordChanged(CTradeMsg& msg);
  std::string Today() const;
  // The start-up chain after a logon answer: the bill first when one is due, then the contracts
  // (from the day's file or the server), the trading codes, then the account queries.
  void RequestStartupBill();
  void StartContractLoad();
  void ContinueAfterCodes();
  int HandleContracts(CTradeMsg& msg);
  int HandleTradingCodes(CTradeMsg& msg);
  int HandleRateList(CTradeMsg& msg, int type);
  int HandleBill(CTradeMsg& msg);
  void ArchiveBill();
  int HandleHtmlNotice(CTradeMsg& msg);
  int HandleTextNotice(CTradeMsg& msg);
  int HandleFundParameters(CTradeMsg& msg);
  void LogFloatingProfitMode(int mode);

  const platform::Clock& clock_;
  const uint32_t reloginWaitMs_;
  const uint32_t reloginFailPauseMs_;
  std::string programDir_;
  std::unique_ptr<kx::engine::LinkPort> link_;
  kx::cipher::CBlockCipher cipher_;
  kx::engine::CKXLogManager log_;
  kx::engine::WakeEvent wake_;

  std::atomic<CTradeUserSpi*> spi_{nullptr};
  std::atomic<bool> releasing_{false};
  std::atomic<bool> rspRunning_{false};
  std::atomic<bool> rspStop_{false};
  std::unique_ptr<platform::Thread> rsp_;
  std::atomic<std::thread::id> rspId_{};
  std::atomic<bool> selfWake_{false};
  // Set while the receive step hands a message to its handler: what the handler left for after
  // the order updates waits until they are delivered (otherwise HandleMessage sends it).
  std::atomic<bool> holdAfterUpdates_{false};

  std::mutex identityLock_;
  std::string userId_;
  std::string password_;
  std::string pendingPassword_;  // the new trading password asked for, until its answer
  bool passwordPending_ = false;
  std::string folderName_;
  bool billDateSet_ = false;
  std::string billDate_;
  std::string zjzh_;
  int billMarketKind_ = 0;

  std::atomic<int> accountIndex_{0};
  std::atomic<int> tradeType_{0};
  std::atomic<int> loginState_{0};
  std::atomic<int> inChangeNP_{0};
  std::atomic<int> seq_{0};
  std::atomic<int64_t> serverTimeDiff_{0};
  std::atomic<int> cfmmcShown_{0};
  std::atomic<int> logonAnswers_{0};
  std::atomic<int> positionQueries_{0};
  std::atomic<bool> loginRunning_{false};
  // Set while ChangeNpForMulti runs: the response thread's relogin makes no new attempt.
  std::atomic<bool> changeWanted_{false};
  int reloginRefusals_ = 0;  // response thread only
  std::function<bool(uint32_t)> pauseHook_;
  std::function<void(const std::string&)> openFile_;
  std::unique_ptr<kx::engine::EngineData> data_;

  // Held by the response thread while it works on the link (it only tries, so it never waits
  // for a server change; it lets go for every relogin pause) and by ChangeNpForMulti while it
  // replaces the link. Taken before serverLock_ or injectedLock_, never while either is held.
  std::mutex linkLock_;
  std::mutex serverLock_;
  std::vector<KXTD_IpAndPort> servers_;
  KXTD_Login record_{};
  std::string savedLoginText_;

  std::mutex injectedLock_;
  std::deque<std::unique_ptr<CTradeMsg>> injected_;
  std::mutex orderLock_;
  std::deque<std::unique_ptr<KXTD_Order>> orders_;
  std::atomic<size_t> ordersQueued_{0};  // orders_.size(), written under orderLock_
  std::mutex eventLock_;
  std::deque<EngineEvent> events_;
  std::mutex notifyLock_;
  // Codes waiting for the response thread, each once, in the order first posted: a list-changed
  // code is never lost to a different one posted in the same cycle.
  std::vector<int> notifyCodes_;

  char lastReceived_[CTradeMsg::kTextSize] = {};
  // Made last and stopped first: its sender uses the link, the log and the queues above.
  std::unique_ptr<kx::engine::TradeBooks> books_;
};
