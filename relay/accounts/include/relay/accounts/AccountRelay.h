// The relay doing its job: client login against the configured accounts, every account logged
// in through its link, queries fanned out under relay query numbers and merged, orders routed
// to the one account the client names.
//
// Threads: the client workers call Dispatch; one send thread per account (SendCycle); one
// answer thread (RecvPass). Tests drive SendCycle and RecvPass directly on a manual clock
// without starting any thread.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "protocol/FixPacket.h"
#include "relay/RelayContext.h"
#include "relay/RequestDispatcher.h"
#include "relay/accounts/LinkBinding.h"
#include "relay/accounts/PushPool.h"
#include "relay/accounts/RelayState.h"
#include "relay/config/BrokerAuth.h"
#include "relay/config/MsgTypeTable.h"

namespace kx::relay {

struct AccountRelayOptions {
  uint32_t maxPerSecond = 2000;  // messages handed to one link per second, a hard cap
  uint32_t drainCap = 64;        // messages taken from one link per answer pass
  uint32_t idleWaitMs = 1;       // longest wait of the send and answer threads without work
  uint32_t loginAnswerMs = 15000;  // an account login unanswered this long has failed
  uint32_t reloginAfterMs = 1000;  // a dropped account is logged in again this long after
  uint32_t reloginMaxMs = 32000;   // the wait doubles after each failed automatic login, up to this
  uint32_t pollIdleMs = 1000;      // longest wait of the polling thread
  // Rows one account may hold for one merged answer; an answer announcing or bringing more is
  // refused for that account (the client is told) so a bad server cannot exhaust memory.
  uint32_t maxRowsPerAccount = 50000;
  std::string version = "1.0.0.1";
  // Writes an option of request 18021 to the configuration; empty: written to "CTAinfo.ini"
  // in the configuration folder directly.
  std::function<void(const OptionRecord&)> storeOption;
};

class AccountRelay final : public IRequestDispatcher {
 public:
  // hub: how the account side reaches clients (the relay's context in the program, an
  // in-process harness in tests).
  AccountRelay(const LinkApi& api, IClientHub& hub, platform::Clock& clock, const RelayConfig& cfg,
               const MsgTypeTable& types, const BrokerAuthList& auth, std::string configDir,
               AccountRelayOptions opts = {});
  ~AccountRelay() override;

  void Start();  // ten send threads, the answer thread and the polling thread
  void Stop();

  void Dispatch(IClientLink& s, const fix::FixPacket& msg, std::string_view type, fix::FixPacket& scratch) override;
  // The client's connection ended (any cause): when it was the logged-in client, every account
  // not in state 0 is disconnected.
  void OnClientEnded(ClientRef ref, std::string_view name) override;

  // One cycle of account i's send thread; true when it handled a message.
  bool SendCycle(int i);
  // One pass of the answer thread over every account; returns the number of messages handled.
  int RecvPass();
  // The periodic order polls of account i (status polls due, a fill poll) at tick now; nothing
  // unless the account is logged in and polled. Called by the polling thread.
  void RunPolls(int i, uint64_t now);
  // Wakes the answer thread (the links signal the same counter when a message arrives).
  void WakeAnswers();
  // One pass of the polling thread: automatic re-login, then the polls of every logged-in
  // polled account. Returns the ms until something falls due.
  uint32_t PollPass();
  uint32_t PollStep();  // PollPass's work
  // Wakes the polling thread (an account dropped or logged in, an order awaits its poll).
  void WakePoll() { pushPool_.Wake(); }
  const TMyThread_PushPool& pushPool() const { return pushPool_; }

  RelayState& state() { return st_; }
  static constexpr int kThreads = 10;
  // Watchdog marks of the send thread of account i (0..9) and of the answer thread.
  const ThreadMark& sendMark(int i) const { return sendMarks_[i]; }
  const ThreadMark& answerMark() const { return answerMark_; }
  // Links being torn down right now, though their accounts may already show state 0. Read it
  // after the account states.
  int linksBeingDeleted() const { return linksDeleting_.load(); }

 private:
  // Client requests.
  void ClientLogin(IClientLink& s, const fix::FixPacket& msg);
  void TradingCodeQuery(IClientLink& s, const fix::FixPacket& msg);
  void QueryAll(IClientLink& s, const fix::FixPacket& msg, std::string_view type);
  void Confirm13300(IClientLink& s, const fix::FixPacket& msg);
  void FirstAccount(IClientLink& s, const fix::FixPacket& msg, std::string_view type);
  void RouteOrder(IClientLink& s, const fix::FixPacket& msg, std::string_view type);
  void AccountList(IClientLink& s);
  void OptionList(IClientLink& s);
  void SetOption(IClientLink& s, const fix::FixPacket& msg);
  void RefuseOrder(IClientLink& s, const fix::FixPacket& msg, std::string_view type, const char* reason);
  void MaxVolume(IClientLink& s, const fix::FixPacket& msg);

  // Account side.
  bool SendStep(int i, const char** step);  // SendCycle's work; *step names where it is
  void HandleGuarded(AccountSession& a, const fix::FixPacket& m);  // Handle, catching
  void Enqueue(AccountSession& a, AccountRequest r);
  void SendLogin(AccountSession& a, const AccountRequest& r);
  void SendRequest(AccountSession& a, const AccountRequest& r);
  void NotConnected(AccountSession& a, const AccountRequest& r);
  void Supervise(AccountSession& a);
  void DeleteLink(AccountSession& a, bool replaced = false, bool dropped = false);
  void Handle(AccountSession& a, const fix::FixPacket& m);
  void Forward(AccountSession& a, const fix::FixPacket& m, std::string_view clientId = {});
  void LoginAnswer(AccountSession& a, const fix::FixPacket& m);
  // refused: the server answered the login with a refusal (not a lost or late answer).
  void LoginFailed(AccountSession& a, std::string_view text, bool refused = false);
  void LoginSucceeded(AccountSession& a, const fix::FixPacket& m);
  void CompletionCheck();
  void Codes(AccountSession& a, const fix::FixPacket& m);
  void Funds(AccountSession& a, const fix::FixPacket& m);
  void Rows(AccountSession& a, const fix::FixPacket& m, int kind);
  void Statement(AccountSession& a, const fix::FixPacket& m);
  void LinkGone(AccountSession& a, const Drained& d);
  void ContractRow(AccountSession& a, const fix::FixPacket& m);  // 13550 rows feed the contract list
  void ContractParams(AccountSession& a, const fix::FixPacket& m);  // 17650 and 17750
  void AnswerVolume(AccountSession& a, const VolumeRequest& v, double funds, int size, const MarginRecord& mr,
                    const CommissionRecord& cr);
  // Both answer for one account at most once per request (volume lock held).
  void RefuseVolume(AccountSession& a, std::string_view id, std::string_view code, std::string_view text);
  void ClearVolumeCaches(AccountSession& a);

  // Polling thread.
  uint32_t Relogin(AccountSession& a, uint64_t now);  // main lock held
  std::string LoginBody(const AccountSession& a) const;
  // The status polls of one logged-in polled account; returns the ms until its next poll is due.
  uint32_t PollAccount(AccountSession& a, uint64_t now);
  // Order tracking (orders lock inside).
  // Returns the tracker's number of the order (0: not kept).
  uint64_t TrackRouted(AccountSession& a, const fix::FixPacket& msg, std::string_view code);
  // An answer to the list asked to settle lost orders (orders lock held).
  void TrackRecovery(AccountSession& a, const fix::FixPacket& m);
  // Asks the list of today's orders when orders were lost with the link (main lock held).
  void AskLostOrders(AccountSession& a);
  // Lost orders nobody could settle are told as unknown; returns the ms until the next is due.
  uint32_t ExpireLost(AccountSession& a, uint64_t now);
  void TrackAnswer(AccountSession& a, const fix::FixPacket& m, std::string_view type);
  void TrackPoll(AccountSession& a, const fix::FixPacket& m, bool fills);
  void ApplyTracking(AccountSession& a, const TrackerOut& out, bool wakePolls = true);  // orders lock held
  PollContext PollContextOf(const AccountSession& a) const;
  // The tracker forgets yesterday's orders once the day has changed (orders lock held).
  void TrackerDay(AccountSession& a);
  // A position row of a tracked account on exchange 0: 10088 becomes 10090 plus the lots still
  // open in today's orders that close today against it (positions lock held).
  // Main lock held: forgets client ref and marks every account for disconnection; false when
  // ref is not the logged-in client.
  bool EndClient(ClientRef ref);
  void AdjustPosition(AccountSession& a, Row& row);
  // Works the position price (10086) back from the profit the server gives (10301).
  void AdjustPositionPrice(Row& row);
  void EmitCodes();
  void EmitFunds();
  void EmitRows(int kind);
  void EmitStatement();
  void ErrorAnswer(AccountSession& a, const AccountRequest& r);
  // The account will not answer this query (or the rest of it): the merge goes on without it.
  // tell: the client is told the account's answer is missing (not yet told otherwise).
  void AbandonPart(AccountSession& a, int kind, uint32_t queryNo, bool tell = false);
  void CutShort(AccountSession& a, std::string_view answerType, const std::string& clientId,
                const char* text = nullptr);
  // The part's answer exceeds the row bound: refused for this account (query lock held).
  void Overflow(AccountSession& a, QueryPart& part, std::string_view answerType, const std::string& clientId);
  std::string ClientName();

  // Building answers.
  void Begin(fix::FixPacket& p, std::string_view type);  // header 0003 -> the client
  bool ToClient(const fix::FixPacket& p);  // the logged-in client, if still connected and in state 1 or 5
  bool SequenceToClient(const std::vector<std::unique_ptr<fix::FixPacket>>& seq);
  ClientRef LiveClient();  // the logged-in client while in state 1 or 5; invalid otherwise
  std::string ContractForClient(const AccountSession& a, std::string_view code, std::string_view exchange) const;

  const LinkApi& api_;
  IClientHub& port_;
  platform::Clock& clock_;
  const MsgTypeTable& types_;
  const BrokerAuthList& auth_;
  std::string configDir_;
  AccountRelayOptions opts_;
  RelayState st_;
  fix::FixPacket recvPacket_;   // answer thread
  int wakeFd_ = -1;  // the answer thread sleeps on it; every link signals it
  std::unique_ptr<platform::Thread> sendThreads_[kThreads];
  platform::Thread answerThread_;
  std::atomic<bool> started_{false};
  std::vector<uint64_t> loginSentAt_;  // per account, send thread only
  ThreadMark sendMarks_[kThreads];
  ThreadMark answerMark_;
  std::atomic<int> linksDeleting_{0};
  TMyThread_PushPool pushPool_;  // last: stopped and joined first
};

// Contract codes: "SR1805" -> "SR805" (two letters and four digits only) and back.
std::string ShortenContract(std::string_view code);
// Expands a three-digit code to four digits using the year (current, next or the one after)
// whose last digit matches; anything not of the pattern two letters plus three digits is kept.
std::string ExpandContract(std::string_view code, int year);
// Option keys and values that may be written to the configuration file.
bool OptionSafe(const OptionRecord& o);

// The request rewritten for an account (or an account's answer for the client): the optional
// block, "10001=" account, the given fields, then every field of the source except the header
// tags (8, 9, 35, 49, 56, 34, 52, 10), 43, 97 and those replaced here. Fields end with SOH.
struct Rewrite {
  std::string_view block;     // ready-made fields, each ending with SOH
  std::string_view account;   // 10001
  std::string_view password;  // 10002 when not empty
  std::string_view channel;   // 10285 when not empty
  std::string_view tradingCode;  // 10040 when not empty
  std::string_view queryNo;   // 10908 when not empty (the source's 10908 is then dropped)
  std::string_view contract;  // 10035 when set (has_contract)
  bool hasContract = false;
  std::string_view flag10470; // 10470 when not empty
  bool has10012 = false;      // replace 10012 with value10012
  std::string_view value10012;
};
std::string RewriteBody(const fix::MsgView& src, const Rewrite& r);
// Appends body fields (each ending with SOH) to a message being built.
bool AddBody(fix::FixPacket& p, std::string_view body);

}  // namespace kx::relay
