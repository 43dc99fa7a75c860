// The prices the terminal feeds in, per contract: one price per kind (last, bid, ask, rise
// limit, fall limit and two reference prices) and whether the rise and fall limits came from
// the server's limit answer, and when.
//
// One lock guards the map; it is held only to copy one record in or out.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kxtrade/KXTradeRecords.h"
#include "platform/Clock.h"

namespace kx::engine {

// Price kinds of the store.
enum PriceKind : int {
  kPriceLast = 0,
  kPriceBid = 1,
  kPriceAsk = 2,
  kPriceRiseLimit = 3,
  kPriceFallLimit = 4,
  kPriceReference = 5,  // also values positions while no last price is known
  kPriceReference2 = 6,
};

// Seconds since the epoch of a local time (the 32-bit time the records carry); a time outside
// the 32-bit range gives the nearest end.
int32_t TimeOf(const platform::LocalTime& t);
// True when the 32-bit time falls on the day of t.
bool SameDay(int32_t time, const platform::LocalTime& t);

class PriceStore {
 public:
  // The limit time of a record whose limits were never answered: 1996-01-01 00:00:00.
  static int32_t InitialLimitTime();

  // Stores a price under its kind; false (nothing stored) for a kind outside 0..6, an empty
  // contract or a price that is no finite number.
  bool Update(std::string_view contract, double price, int kind);
  bool Get(std::string_view contract, KXTD_ContractPrice* out) const;
  // Nothing when the contract is unknown; 0 when it has no price of that kind yet.
  std::optional<double> Price(std::string_view contract, int kind) const;
  // The server's limit answer: both limits, their time, and "limits known".
  void SetLimits(std::string_view contract, double rise, double fall, int32_t time);
  // The two limits when the server answered them; nothing otherwise.
  std::optional<std::pair<double, double>> Limits(std::string_view contract) const;
  // True unless the server's limits for the contract arrived on the day of `today`.
  bool LimitsMissing(std::string_view contract, const platform::LocalTime& today) const;
  // Every contract whose limits are missing for the day of `today`.
  std::vector<std::string> MissingLimits(const platform::LocalTime& today) const;
  void Clear();

 private:
  KXTD_ContractPrice& EntryLocked(std::string_view contract);

  mutable std::mutex m_;
  std::map<std::string, KXTD_ContractPrice, std::less<>> prices_;
};

}  // namespace kx::engine
