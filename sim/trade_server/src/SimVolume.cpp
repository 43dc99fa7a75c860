// Contract parameters that a trade server of trade type "3" hands out for the maximum volume:
// margins for 17600 and commissions for 17700, from the account's book.
#include "sim/SimAccount.h"

namespace kx::sim {

namespace {
std::string Field(const SimRow& row, const std::string& tag) {
  for (const auto& [t, v] : row)
    if (t == tag) return v;
  return {};
}
// "cu2606" -> "cu", "a2609" -> "a".
std::string Product(const std::string& c) {
  auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  // Other shapes come back whole; for example "abc1" has no digit in second or third place and is
  // returned as is.
  if (c.size() >= 2 && digit(c[1])) return c.substr(0, 1);
  if (c.size() >= 3 && digit(c[2])) return c.substr(0, 2);
  return c;
}
}  // namespace

// Returns false only for types other than 17600 and 17700. Those two are always answered, with the
// first matching row or an unknown-contract refusal.
bool VolumeParameters(const SimBook& b, const SimMessage& m, std::vector<std::pair<std::string, std::string>>* out) {
  const bool margin = m.type == "17600";
  if (!margin && m.type != "17700") return false;
  const std::string answer = margin ? "17650" : "17750";
  const std::string contract = m.Field("10035");
  const std::string echo = "10908=" + m.Field("10908") + kSoh + "10001=" + b.account + kSoh + "10035=" + contract + kSoh;
  const std::vector<SimRow>& rows = margin ? b.margins : b.commissions;
  for (const SimRow& row : rows) {
    const std::string key = Field(row, "10035");
    // Margins match the full contract, while commissions match its product prefix.
    if (margin ? key != contract : key != Product(contract)) continue;
    std::string body = std::string("10901=Y") + kSoh + "10902=0" + kSoh + "10903=OK" + kSoh + echo;
    if (margin) body += "10036=" + m.Field("10036") + kSoh;
    for (const auto& [t, v] : row)
      if (t != "10035") body += t + "=" + v + kSoh;
    out->emplace_back(answer, body);
    return true;
  }
  out->emplace_back(answer, std::string("10901=N") + kSoh + "10902=-1" + kSoh + "10903=unknown-contract" + kSoh + echo);
  return true;
}

}  // namespace kx::sim
