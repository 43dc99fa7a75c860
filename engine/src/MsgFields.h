// Reading the fields of a received message as texts and numbers.
#pragma once
#include <cstdlib>
#include <string>

#include "kxtrade/TradeMsg.h"

namespace kx::engine {

inline bool HasField(const CTradeMsg& m, int tag) {
  char buf[CTradeMsg::kShortField];
  return m.GetField(tag, buf, sizeof buf) == 0;
}

inline std::string Text(const CTradeMsg& m, int tag, int cap = CTradeMsg::kShortField) {
  std::string v(static_cast<size_t>(cap), '\0');
  if (m.GetField(tag, v.data(), cap) != 0) return {};
  v.resize(std::char_traits<char>::length(v.c_str()));
  return v;
}

inline int Int(const CTradeMsg& m, int tag) {
  const long v = std::strtol(Text(m, tag).c_str(), nullptr, 10);
  return v > 2000000000L ? 2000000000 : v < -2000000000L ? -2000000000 : static_cast<int>(v);
}

inline double Real(const CTradeMsg& m, int tag) {
  const double v = std::strtod(Text(m, tag).c_str(), nullptr);
  return (v == v && v < 1e300 && v > -1e300) ? v : 0.0;  // "nan" and "inf" are no price
}

inline char First(const CTradeMsg& m, int tag, char missing = '\0') {
  const std::string t = Text(m, tag);
  return t.empty() ? missing : t[0];
}

}  // namespace kx::engine
