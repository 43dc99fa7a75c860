// A received text of any bytes: every lookup stays inside the text and the caller's buffer,
// found values hold no SOH, masking removes every password value, and a value added to a
// message is either refused or read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "kxtrade/TradeMsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  CTradeMsg m;
  const size_t n = std::min<size_t>(size, CTradeMsg::kTextSize - 1);
  std::memcpy(m.m_szText, data, n);
  m.m_nTextLen = static_cast<uint32_t>(n);
  static const int kTags[] = {8, 9, 35, 10, 10001, 10002, 10901, 10902, 10903, 11002};
  static const int kCaps[] = {1, 2, 3, 16, 128, 4096};
  for (int tag : kTags) {
    for (int cap : kCaps) {
      std::string buf(static_cast<size_t>(cap) + 1, '\x7f');
      const int r = m.GetField(tag, buf.data(), cap);
      if (buf[static_cast<size_t>(cap)] != '\x7f') std::abort();  // wrote past the capacity
      const size_t len = std::strlen(buf.c_str());
      if (len >= static_cast<size_t>(cap)) std::abort();
      if (r != 0 && len != 0) std::abort();  // a missing field clears the buffer
      if (r == 0 && std::memchr(buf.data(), '\x01', len)) std::abort();
    }
  }
  char t[16];
  m.GetMsgType(t);
  m.GetMsgTypeNumber();
  char e[128];
  m.GetErrorText(e);
  if (std::strlen(e) >= sizeof e) std::abort();
  m.GetErrorCode();

  char masked[CTradeMsg::kTextSize];
  const int w = CTradeMsg::MaskPasswords(m.m_szText, static_cast<int>(n), masked, sizeof masked);
  const std::string_view out(masked, static_cast<size_t>(w));
  for (std::string_view tag : {"10002=", "10275=", "10094="}) {
    for (size_t at = out.find(tag); at != std::string_view::npos; at = out.find(tag, at + 1)) {
      const bool fieldStart = at == 0 || out[at - 1] == '\x01';
      const size_t next = at + tag.size();
      if (fieldStart && next < out.size() && out[next] != '\x01') std::abort();
    }
  }

  CTradeMsg b;
  const std::string value(in.substr(0, std::min<size_t>(in.size(), 5000)));
  if (b.AddField(10035, value.c_str()) == 0) {
    char back[CTradeMsg::kTextSize];
    if (b.GetField(10035, back, sizeof back) != 0 || std::string_view(back) != std::string_view(value.c_str()))
      std::abort();
  }
  return 0;
}
