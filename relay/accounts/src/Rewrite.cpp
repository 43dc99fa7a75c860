/*
 * Builds and checks the text sent toward a trade server. RewriteBody puts a prepared block and the
 * rewrite's own account fields in front of a client message's fields, and drops the envelope tags
 * and any tag the rewrite supplies itself. AddBody splits such SOH-separated text back into the
 * fields of a packet. The two contract helpers move a contract code between its four-digit and
 * three-digit year forms, and OptionSafe checks an option record before it is used.
 */
#include <cctype>
#include <string>

#include "relay/accounts/AccountRelay.h"
#include "relay/RelayContext.h"

namespace kx::relay {

namespace {

// The list holds the FIX header and trailer tags plus the tags RewriteBody writes itself. Tag
// 10908 is dropped only when the rewrite brings its own query number; otherwise the client's one
// is kept. Either way, no tag appears twice.
bool Dropped(std::string_view tag, const Rewrite& r) {
  static constexpr std::string_view kAlways[] = {"8", "9", "35", "49", "56", "34", "43", "97", "52", "10",
                                                 "10001", "10002", "10285", "10040", "10035", "10470"};
  for (std::string_view t : kAlways)
    if (tag == t) return true;
  return tag == "10908" && !r.queryNo.empty();
}

void Put(std::string& out, std::string_view tag, std::string_view value) {
  out.append(tag).append("=").append(value).push_back('\x01');
}

bool Letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string RewriteBody(const fix::MsgView& src, const Rewrite& r) {
  std::string out;
  out.reserve(src.length + 128);
  out.append(r.block);
  Put(out, "10001", r.account);
  if (!r.password.empty()) Put(out, "10002", r.password);
  if (!r.channel.empty()) Put(out, "10285", r.channel);
  if (!r.tradingCode.empty()) Put(out, "10040", r.tradingCode);
  if (!r.queryNo.empty()) Put(out, "10908", r.queryNo);
  if (r.hasContract) Put(out, "10035", r.contract);
  if (!r.flag10470.empty()) Put(out, "10470", r.flag10470);
  // Message fields are indexed from 1 through count, and the kept fields stay in the client's
  // order.
  for (size_t i = 1; i <= src.count; ++i) {
    std::string_view tag = src.Tag(i);
    if (Dropped(tag, r)) continue;
    if (tag == "10012" && r.has10012) {
      Put(out, tag, r.value10012);
      continue;
    }
    Put(out, tag, src.Value(i));
  }
  return out;
}

bool AddBody(fix::FixPacket& p, std::string_view body) {
  size_t start = 0;
  bool ok = true;
  while (start < body.size()) {
    size_t end = body.find('\x01', start);
    if (end == std::string_view::npos) end = body.size();
    // AddField runs for every non-empty segment even after an earlier failure, because ok is
    // tested last. Empty segments from doubled or trailing SOH are skipped.
    if (end > start) ok = fix::AddField(p, body.substr(start, end - start)) && ok;
    start = end + 1;
  }
  return ok;
}

// Only two letters followed by four digits lose their third character: "cu2606" becomes "cu606".
// Anything else comes back unchanged.
std::string ShortenContract(std::string_view c) {
  if (c.size() == 6 && Letter(c[0]) && Letter(c[1]) && Digit(c[2]) && Digit(c[3]) && Digit(c[4]) && Digit(c[5]))
    return std::string(c.substr(0, 2)) + std::string(c.substr(3));
  return std::string(c);
}

std::string ExpandContract(std::string_view c, int year) {
  if (!(c.size() == 5 && Letter(c[0]) && Letter(c[1]) && Digit(c[2]) && Digit(c[3]) && Digit(c[4])))
    return std::string(c);
  // The first of year, year+1 and year+2 whose last digit equals the code's year digit supplies
  // the tens digit. For "cu606" with year 2025, 2025 is skipped and 2026 matches, giving "cu2606".
  // With no match the code is returned as is.
  for (int y = year; y <= year + 2; ++y)
    if (y % 10 == c[2] - '0')
      return std::string(c.substr(0, 2)) + static_cast<char>('0' + (y / 10) % 10) + std::string(c.substr(2));
  return std::string(c);
}

// The key must be non-empty and within kOptionKeyMax. Each of the four values may be empty but
// must fit its own kOptionValueMax bound. No part may hold control characters, DEL, or any of = [
// ] , ;.
bool OptionSafe(const OptionRecord& o) {
  auto clean = [](std::string_view s, size_t max, bool allowEmpty) {
    if (s.size() > max || (!allowEmpty && s.empty())) return false;
    for (char ch : s) {
      unsigned char u = static_cast<unsigned char>(ch);
      if (u < 0x20 || u == 0x7f || ch == '=' || ch == '[' || ch == ']' || ch == ',' || ch == ';') return false;
    }
    return true;
  };
  if (!clean(o.key, kOptionKeyMax, false)) return false;
  for (int i = 0; i < 4; ++i)
    if (!clean(o.values[i], kOptionValueMax[i], true)) return false;
  return true;
}

}  // namespace kx::relay
