// The order store: every order of the trading day in arrival order, found by local number,
// order number or exchange number text. It merges what the server reports into what the engine
// placed, so an order is never held twice and the fields only this engine knows (chase and
// reverse numbers, stop settings, notes) survive every answer, push and order list.
//
// One lock (m_) guards everything; no other lock is taken while it is held. Operations hand out
// copies.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kxtrade/KXTradeRecords.h"

namespace kx::engine {

// Order status codes.
enum OrderStatus : int {
  kStFilled = 0, kStPartFilled = 1, kStPartSuspended = 2, kStResting = 3, kStSuspended = 4,
  kStCancelled = 5, kStSubmitted = 6, kStRefused = 7, kStPartCancelled = 10, kStWithdrawRequested = 11,
  kStWithdrawSent = 12, kStSent = 13, kStWithdrawWaiting = 14, kStWithdrawRefusedServer = 15,
  kStWithdrawRefusedExchange = 16,
};

// A fresh order record with the initial values of the fields the store keeps.
KXTD_Order BlankOrder();

class OrderStore {
 public:
  enum Key { kByLocal = 0, kByOrderNo = 1, kByExchange = 2 };

  void SetTradeType(int t);
  // A new connection generation (after each logon answer): orders sent before it and still
  // unanswered are in doubt until an order list settles them.
  void NewGeneration();

  // Stores an order by the merge rules (exchange number text, else order number, else local
  // number decides whether it joins a stored one). Returns the stored copy.
  KXTD_Order Store(const KXTD_Order& in);
  // Stores an order this engine just placed (status 13) in the current generation.
  KXTD_Order StorePlaced(const KXTD_Order& in);

  std::optional<KXTD_Order> Find(Key k, std::string_view id) const;
  // Runs f on the stored order under the lock and re-indexes it: the copy after f.
  std::optional<KXTD_Order> Modify(Key k, std::string_view id, const std::function<void(KXTD_Order&)>& f);
  int Count() const;
  bool At(int i, KXTD_Order* out) const;
  std::vector<KXTD_Order> All() const;
  bool Withdrawable(Key k, std::string_view id) const;
  // Remembers an exchange number text seen in a status push: false when it was seen before.
  bool MarkSeen(std::string_view exchangeNo);
  bool Seen(std::string_view exchangeNo) const;

  // The order answer "Y": the order placed under `local` gets its order number. When a push
  // already created an order under that number, the two become one (the pushed one keeps its
  // status, traded volume and exchange number; the placed one brings its local fields).
  // Without a placed order, a placeholder is kept. Returns the resulting copy.
  KXTD_Order Accept(std::string_view local, std::string_view orderNo, std::string_view contract);

  // A fill of volume f for the order number: the order's copy after it (a new order when the
  // store did not hold it).
  KXTD_Order ApplyFill(std::string_view orderNo, std::string_view exchangeNo, std::string_view contract,
                       int exchange, int f);

  // ---- order lists: every record merges into the order it belongs to; nothing is emptied,
  // so orders still in flight and the local fields survive.
  void BeginList(int count);
  int Expected() const;
  // Merges one record (found by local number, then order number, then exchange number): the
  // stored copy. Counts the record down.
  KXTD_Order ListRecord(const KXTD_Order& rec);
  // The local numbers of orders sent before the last reconnection that the list did not
  // mention and no answer settled: the server never received them. Each is reported once.
  std::vector<std::string> Unknown();
  // The highest numeric local number seen in lists.
  long long HighestListed() const;

  void Clear();

 private:
  struct Entry {
    KXTD_Order o;
    int generation = 0;
    bool listed = false;
  };
  Entry* FindLocked(Key k, std::string_view id) const;
  void Index(Entry* e);
  void Unindex(Entry* e);
  void SortLocked();
  void InsertLocked(std::unique_ptr<Entry> e);
  void Remove(Entry* e);
  KXTD_Order StoreLocked(const KXTD_Order& in, int generation);

  mutable std::mutex m_;
  int tradeType_ = 0;
  int generation_ = 0;
  int expected_ = 0;
  long long highestListed_ = 0;
  std::vector<std::unique_ptr<Entry>> list_;
  std::unordered_map<std::string, Entry*> byLocal_, byOrderNo_, byExchange_;
  std::set<std::string> seen_;
};

// Copies what the server reports of an order (numbers, terms, volumes, status, times, error
// text) from `from` onto `to`; everything only this engine knows stays as it was.
void MergeServerFields(KXTD_Order& to, const KXTD_Order& from);

}  // namespace kx::engine
