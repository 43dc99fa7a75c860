// What the trading books need to know of a contract, behind a narrow interface so they work
// with whatever contract store the engine holds (and with a table a test fills in).
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kx::engine {

struct ContractFacts {
  int exchange = 0;
  std::string exchangeCode;  // the contract as the exchange names it (10035 of a request)
  std::string displayName;
  int unit = 0;              // units per lot; 0 = unknown
  double tick = 0.0;         // 0 = unknown
  int decimals = 2;
  int decimals2 = 2;
  double factor = 0.0;       // price conversion factor; not 0 selects decimals2
  int currency = 0;
  bool arbitrage = false;
  int marginMode = 0;        // 1: only the larger side of a variety counts
  std::string variety;
};

// Margin and commission rates of a contract: the per-lot amounts of the local books.
struct ContractRates {
  double longRate = 0, longAmount = 0, shortRate = 0, shortAmount = 0;
  // open, close, close today: rate by money, amount per lot
  double openRate = 0, openAmount = 0, closeRate = 0, closeAmount = 0, todayRate = 0, todayAmount = 0;
};

class ContractSource {
 public:
  virtual ~ContractSource() = default;
  virtual std::optional<ContractFacts> Find(std::string_view contract) const = 0;
  // The rates of a contract for a hedge character ("1" speculation, "3" hedge).
  virtual std::optional<ContractRates> Rates(std::string_view contract, char hedge) const = 0;
  // The rate of a currency against the account currency; nothing when not known.
  virtual std::optional<double> CurrencyRate(int currency) const = 0;
  // The host's name of a contract the server names by its exchange code (the code itself when
  // no contract has that code).
  virtual std::string HostOf(std::string_view code) const { return std::string(code); }
};

// A table of contracts filled by whoever knows them (tests, or the contract answers).
class ContractTable final : public ContractSource {
 public:
  void Put(const std::string& contract, ContractFacts f) {
    std::lock_guard<std::mutex> g(m_);
    facts_[contract] = std::move(f);
  }
  void PutRates(const std::string& contract, ContractRates r) {
    std::lock_guard<std::mutex> g(m_);
    rates_[contract] = r;
  }
  void PutCurrency(int currency, double rate) {
    std::lock_guard<std::mutex> g(m_);
    currencies_[currency] = rate;
  }
  std::optional<ContractFacts> Find(std::string_view contract) const override {
    std::lock_guard<std::mutex> g(m_);
    auto it = facts_.find(std::string(contract));
    if (it == facts_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<ContractRates> Rates(std::string_view contract, char) const override {
    std::lock_guard<std::mutex> g(m_);
    auto it = rates_.find(std::string(contract));
    if (it == rates_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<double> CurrencyRate(int currency) const override {
    std::lock_guard<std::mutex> g(m_);
    auto it = currencies_.find(currency);
    if (it == currencies_.end()) return std::nullopt;
    return it->second;
  }
  std::string HostOf(std::string_view code) const override {
    std::lock_guard<std::mutex> g(m_);
    for (const auto& [host, f] : facts_)
      if (f.exchangeCode == code) return host;
    return std::string(code);
  }

 private:
  mutable std::mutex m_;  // guards the three maps; no other lock is taken while held
  std::map<std::string, ContractFacts> facts_;
  std::map<std::string, ContractRates> rates_;
  std::map<int, double> currencies_;
};

// Division that gives no value instead of a fault or an infinity: a divisor that is zero,
// missing or not a number.
inline std::optional<double> SafeDivide(double a, double b) {
  if (!(b > 0.0 || b < 0.0)) return std::nullopt;
  const double r = a / b;
  if (r != r || r > 1e300 || r < -1e300) return std::nullopt;
  return r;
}

}  // namespace kx::engine
