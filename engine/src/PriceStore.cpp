/*
 * Holds one price record per contract in a map keyed by the contract text, created on the first
 * price or limit written for it. Update writes one of seven price slots. SetLimits writes the two
 * limit slots, their time and a known flag. The limit queries compare that time with the calendar
 * day of a given local time. Every read copies values out under the lock.
 */
#include "PriceStore.h"

#include <cmath>
#include <ctime>

#include "SafeText.h"

namespace kx::engine {

int32_t TimeOf(const platform::LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // mktime reads the fields as local time; -1 lets the library decide daylight saving. A failed
  // conversion returns -1, which passes through unchanged.
  tm.tm_isdst = -1;
  const long long s = static_cast<long long>(std::mktime(&tm));
  if (s > INT32_MAX) return INT32_MAX;
  if (s < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(s);
}

bool SameDay(int32_t time, const platform::LocalTime& t) {
  const std::time_t s = time;
  std::tm tm{};
  // A time that cannot be converted to local time never counts as the same day.
  if (!localtime_r(&s, &tm)) return false;
  return tm.tm_year + 1900 == t.year && tm.tm_mon + 1 == t.month && tm.tm_mday == t.day;
}

// Computed through TimeOf on each call, so it follows the local time zone.
int32_t PriceStore::InitialLimitTime() { return TimeOf(platform::LocalTime{1996, 1, 1, 0, 0, 0, 0, 1}); }

// The caller holds m_. A new record has all prices zero, limits not known and the initial limit
// time, so it reads as missing limits. The returned reference stays valid because map nodes do not
// move.
KXTD_ContractPrice& PriceStore::EntryLocked(std::string_view contract) {
  auto it = prices_.find(contract);
  if (it == prices_.end()) {
    KXTD_ContractPrice fresh{};
    CopyField(fresh.m_szContract, contract);
    fresh.m_tLimitTime = InitialLimitTime();
    it = prices_.emplace(std::string(contract), fresh).first;
  }
  return it->second;
}

bool PriceStore::Update(std::string_view contract, double price, int kind) {
  // The accepted kinds 0..6 are the seven price slots.
  if (kind < 0 || kind > 6 || contract.empty() || !std::isfinite(price)) return false;
  std::lock_guard<std::mutex> g(m_);
  EntryLocked(contract).m_dPrices[kind] = price;
  return true;
}

bool PriceStore::Get(std::string_view contract, KXTD_ContractPrice* out) const {
  std::lock_guard<std::mutex> g(m_);
  auto it = prices_.find(contract);
  if (it == prices_.end()) return false;
  if (out) *out = it->second;
  return true;
}

std::optional<double> PriceStore::Price(std::string_view contract, int kind) const {
  if (kind < 0 || kind > 6) return std::nullopt;
  std::lock_guard<std::mutex> g(m_);
  auto it = prices_.find(contract);
  if (it == prices_.end()) return std::nullopt;
  const double price = it->second.m_dPrices[kind];  // a packed field: copied, never referenced
  return price;
}

void PriceStore::SetLimits(std::string_view contract, double rise, double fall, int32_t time) {
  if (contract.empty()) return;
  std::lock_guard<std::mutex> g(m_);
  KXTD_ContractPrice& p = EntryLocked(contract);
  // A non-finite limit is stored as 0 but still marked as known.
  p.m_dPrices[kPriceRiseLimit] = std::isfinite(rise) ? rise : 0.0;
  p.m_dPrices[kPriceFallLimit] = std::isfinite(fall) ? fall : 0.0;
  p.m_tLimitTime = time;
  p.m_nLimitsKnown = 1;
}

std::optional<std::pair<double, double>> PriceStore::Limits(std::string_view contract) const {
  std::lock_guard<std::mutex> g(m_);
  auto it = prices_.find(contract);
  if (it == prices_.end() || it->second.m_nLimitsKnown != 1) return std::nullopt;
  const double rise = it->second.m_dPrices[kPriceRiseLimit], fall = it->second.m_dPrices[kPriceFallLimit];
  return std::make_pair(rise, fall);
}

bool PriceStore::LimitsMissing(std::string_view contract, const platform::LocalTime& today) const {
  std::lock_guard<std::mutex> g(m_);
  auto it = prices_.find(contract);
  // A contract never seen counts as missing.
  return it == prices_.end() || it->second.m_nLimitsKnown != 1 || !SameDay(it->second.m_tLimitTime, today);
}

std::vector<std::string> PriceStore::MissingLimits(const platform::LocalTime& today) const {
  std::lock_guard<std::mutex> g(m_);
  std::vector<std::string> out;
  // This includes contracts created only by Update, which never had limits.
  for (const auto& [contract, p] : prices_)
    if (p.m_nLimitsKnown != 1 || !SameDay(p.m_tLimitTime, today)) out.push_back(contract);
  return out;
}

void PriceStore::Clear() {
  std::lock_guard<std::mutex> g(m_);
  prices_.clear();
}

}  // namespace kx::engine
