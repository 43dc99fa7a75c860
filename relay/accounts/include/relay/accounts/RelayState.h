// The account side of the relay: one session per configured account, and the relay state
// shared by the client dispatcher, the ten account send threads and the answer thread.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Sync.h"
#include "relay/ClientLink.h"
#include "relay/accounts/MaxVolume.h"
#include "relay/accounts/OrderTracker.h"
#include "relay/config/RelayConfig.h"

namespace kx::relay {

// States of an account session.
enum AccountState : int {
  kAcctNoLink = 0,
  kAcctLoggedIn = 1,
  kAcctReset = 3,        // to be reset without deleting the link
  kAcctDisconnect = 4,   // to be disconnected (link deleted by the send thread)
  kAcctLoginQueued = 5,  // login body queued, no link yet
  kAcctLoginSent = 6,    // link made and login sent, answer awaited
};

// Merged queries an account request belongs to.
enum QueryKind : int { kQueryNone = 0, kQueryFunds, kQueryPositions, kQueryOrders, kQueryFills, kQueryStatement, kQueryCodes };

// A request queued for an account's send thread.
struct AccountRequest {
  std::string type;  // MsgType
  std::string body;  // fields after 52, each ending with SOH (the login body for a login)
  bool login = false;
  bool own = false;  // the relay's own request: no error answer to the client
  int queryKind = kQueryNone;
  uint32_t queryNo = 0;
  bool order = false;
  uint64_t trackSeq = 0;
  uint32_t gen = 0;  // of a login: the account's login generation it was queued under  // the tracker's number of a routed order (0: not tracked)
};

// What the send thread hands the answer thread from a link it is about to delete.
struct Drained {
  enum Kind { kMessage, kLinkGone } kind = kMessage;
  std::string bytes;
  bool replaced = false;  // kLinkGone of a link deleted to make way for a new login
  bool dropped = false;   // kLinkGone of a logged-in link that fell
  uint32_t gen = 0;       // login generation of the link it came from
};

using Row = std::vector<std::pair<std::string, std::string>>;

// Records of one merged query for one account. expected -1: sent, header not yet here.
struct QueryPart {
  int expected = -1;
  int received = 0;  // rows received, stored or not
  std::vector<Row> rows;
  bool overflow = false;  // refused for too many rows: the rest of this answer is ignored
  bool Complete() const { return expected >= 0 && received >= expected; }
  void Reset() {
    expected = -1;
    received = 0;
    rows.clear();
    overflow = false;
  }
};

struct AccountSession {
  explicit AccountSession(const AccountConfig& c, int i) : cfg(c), index(i) {}
  AccountConfig cfg;
  int index;

  std::atomic<int> state{kAcctNoLink};
  // Guards link and every call into the link library with it (except the blocking login call,
  // made by the send thread, the only thread that deletes a link), and drained.
  // A leaf lock: nothing else is taken while it is held.
  platform::CriticalSection lock;
  void* link = nullptr;
  uint32_t linkGen = 0;  // login generation the link was made under
  std::deque<Drained> drained;  // taken off a link just before its deletion, in order

  // Login generation: moves on at each client login and at the client's end (main lock), so
  // what a link of an earlier client session does later (its blocking login call returning,
  // its loss, its last answers) never changes the state the next session's login works on.
  std::atomic<uint32_t> gen{0};

  // Guards queue; a leaf lock.
  platform::CriticalSection queueLock;
  std::deque<AccountRequest> queue;
  platform::Event work{false, false};

  // Login results (main lock).
  bool answered = false;
  bool statementConfirmed = false;
  bool contractFlag = false;  // codes of exchange 1 carry three year-and-month digits
  bool polled = false;        // orders tracked by polling
  bool everLoggedIn = false;
  std::string tradeType = "0";
  std::string value10320;
  std::string value10473 = "0";
  char lastError[101] = {};
  bool changed = false;  // the company code moved at login
  std::string confirmClientId;  // 10908 of the client's last 13300 for this account

  // Queries, each under its own lock (see RelayState).
  QueryPart codes;      // 12700, main lock
  std::optional<Row> funds;  // 11200, funds lock
  bool fundsDone = false;    // a record or a refusal arrived, or the account cannot answer
  QueryPart positions;  // 11300, positions lock
  QueryPart orders;     // 11400 / 17300, orders lock
  OrderTracker tracker;  // orders routed and today's orders, orders lock
  std::atomic<int> tracking{0};  // Tracking of the last successful login
  QueryPart fills;      // 11500 / 17400, fills lock
  QueryPart statement;  // 13200, positions lock
  bool statementHad10012 = false;

  // Automatic re-login (main lock, except disconnectTime).
  bool reloginAllowed = false;   // logged in during this client's login; cleared when it leaves
  bool reloginUnderWay = false;  // the login queued last was an automatic one, not yet answered
  int reloginFailures = 0;       // automatic logins in a row that did not log the account in
  std::atomic<uint64_t> disconnectTime{0};  // ticks: link deleted, or automatic login queued

  // Contract parameters for the maximum volume of trade type "3" (volume lock); emptied at
  // every login, as a new login may bring new rates.
  std::vector<MarginRecord> margins[2];  // [1]: hedge flag 10036 "1"
  std::vector<CommissionRecord> commissions;
  uint64_t volumeAnswered = 0;  // the request (RelayState::volumeSeq) this account last answered

  // Hand-over window of the send thread (send thread only).
  uint64_t windowStart = 0;
  int windowCount = 0;
};

// The relay-wide state. Locks, in the order they may be taken: main, then positions, then
// orders; main, then volume; funds and fills alone. Account locks, queue locks and the
// contracts lock are leaves.
struct RelayState {
  std::vector<std::unique_ptr<AccountSession>> accounts;
  std::vector<OptionRecord> options;

  platform::CriticalSection mainLock, fundsLock, ordersLock, fillsLock, positionsLock, volumeLock;

  // Guards client and clientName (written under the main lock too); a leaf lock, so answers
  // can be sent while a query lock is held.
  platform::CriticalSection clientLock;
  ClientRef client;  // the logged-in client, from its login to its end
  std::string clientName;

  // Main lock.
  std::vector<std::pair<int, std::string>> tradingCodes;  // exchange, code: merged
  int clientPermission = 0;
  bool loginPending = false;  // the client's login answer is still to be sent
  bool accountStatusWanted = false;
  bool codesRequested = false;
  bool loginFailureSeen = false;

  // Guards contracts; a leaf lock.
  platform::CriticalSection contractsLock;
  std::vector<ContractSize> contracts;  // from the client's contract queries, codes as the client writes them

  VolumeRequest volume;    // volume lock
  uint64_t volumeSeq = 0;  // volume lock: counts the requests, so each account answers each once

  // Query numbers and the client's ids, each under its query's lock.
  uint32_t fundsNo = 0, positionsNo = 0, ordersNo = 0, fillsNo = 0, statementNo = 0;
  std::string fundsId, positionsId, ordersId, fillsId, statementId, codesId, volumeId;
  bool fillsToday = true, ordersToday = true;
  // A merged answer is still owed for the current query (each under its query's lock).
  bool codesOwed = false, fundsOwed = false, positionsOwed = false, ordersOwed = false, fillsOwed = false,
       statementOwed = false;
};

// The size of contract from the client's contract queries, 0 when none is known (only sizes
// of 1 or more are kept). Takes the contracts lock.
int ContractSizeOf(RelayState& st, std::string_view contract);

}  // namespace kx::relay
