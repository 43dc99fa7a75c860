// Reading the fields of a received message as texts and numbers: the engine's one field reader.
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

// The same, with room for cap - 1 bytes (the reference-data answers' longer texts).
inline std::string Field(const CTradeMsg& m, int tag, int cap = 128) { return Text(m, tag, cap); }

// A text as a whole number, the leading digits as strtol reads them, clamped to +-2e9.
inline int ToInt(const std::string& s) {
  const long v = std::strtol(s.c_str(), nullptr, 10);
  return v > 2000000000L ? 2000000000 : v < -2000000000L ? -2000000000 : static_cast<int>(v);
}

// A text as a number; "nan", "inf" and overflowing texts are no number (0).
inline double ToDouble(const std::string& s) {
  const double v = std::strtod(s.c_str(), nullptr);
  return (v == v && v < 1e300 && v > -1e300) ? v : 0.0;
}

inline int Int(const CTradeMsg& m, int tag) { return ToInt(Text(m, tag)); }

inline double Real(const CTradeMsg& m, int tag) { return ToDouble(Text(m, tag)); }

inline char First(const CTradeMsg& m, int tag, char missing = '\0') {
  const std::string t = Text(m, tag);
  return t.empty() ? missing : t[0];
}

}  // namespace kx::engine
