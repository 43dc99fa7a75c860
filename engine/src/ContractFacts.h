// What the trading books need to know of a contract, behind a narrow interface so they work
// with whatever contract store the engine holds (and with a table a test fills in).
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
// The trading code an order carries for its exchange and hedge type: 10040 and 10085.
struct TradingCode {
  std::string code;
  std::string second;
};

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
  // Only the margin part (the commission may not be known): the rest of the record is 0.
  virtual std::optional<ContractRates> MarginRates(std::string_view contract, char hedge) const {
    return Rates(contract, hedge);
  }
  // Whether the commission rates of a contract are known.
  virtual bool CommissionKnown(std::string_view contract) const { return Rates(contract, '1').has_value(); }
  // The rate of a currency against the account currency; nothing when not known.
  virtual std::optional<double> CurrencyRate(int currency) const = 0;
  // The host's name of a contract the server names by its exchange code (the code itself when
  // no contract has that code).
  virtual std::string HostOf(std::string_view code) const { return std::string(code); }
  // The trading code for an exchange and hedge type (1, 3 or 5; 3 falls back to 1 unless the
  // exchange is 3); nothing when the account has none.
  virtual std::optional<TradingCode> Code(int /*exchange*/, int /*hedgeType*/) const { return std::nullopt; }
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
  // Kept exactly by exchange and hedge type (no fall-back: a test names what it means).
  void PutCode(int exchange, int hedgeType, TradingCode c) {
    std::lock_guard<std::mutex> g(m_);
    codes_[{exchange, hedgeType}] = std::move(c);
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
  std::optional<TradingCode> Code(int exchange, int hedgeType) const override {
    std::lock_guard<std::mutex> g(m_);
    auto it = codes_.find({exchange, hedgeType});
    if (it == codes_.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable std::mutex m_;  // guards the three maps; no other lock is taken while held
  std::map<std::string, ContractFacts> facts_;
  std::map<std::string, ContractRates> rates_;
  std::map<int, double> currencies_;
  std::map<std::pair<int, int>, TradingCode> codes_;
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
