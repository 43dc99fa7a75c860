#include "kxtrade/TradeMsg.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include "EngineTexts.h"
#include "SafeText.h"
#include "platform/Clock.h"
#include "protocol/Dialect.h"
#include "protocol/FixPacket.h"
#include "protocol/WireConstants.h"

namespace {

using kx::wire::kSoh;

static_assert(sizeof(std::mutex) <= sizeof(CTradeMsg::m_lock) && alignof(std::mutex) <= 8);

std::mutex& LockOf(const CTradeMsg* m) {
  return *std::launder(reinterpret_cast<std::mutex*>(const_cast<unsigned char*>(m->m_lock)));
}

// The last text this thread indexed: a handler reads a dozen fields of one message, and the
// index depends only on the text's bytes, so the same bytes are not indexed again.
struct IndexCache {
  kx::fix::FixPacket packet;
  size_t bytes = 0;  // text bytes indexed (0: none yet)
  bool ok = false;
};

// Indexes the text with the shared codec, up to its last SOH (a text cut inside its last
// field keeps every whole field before it). Null when the text holds no readable fields.
const kx::fix::FixPacket* IndexText(const CTradeMsg& m) {
  const size_t len = std::min<size_t>(m.m_nTextLen, CTradeMsg::kTextSize - 1);
  const void* last = nullptr;
  for (size_t i = len; i-- > 0;) {
    if (m.m_szText[i] == kSoh) {
      last = m.m_szText + i;
      break;
    }
  }
  if (!last) return nullptr;
  const size_t n = static_cast<size_t>(static_cast<const char*>(last) - m.m_szText) + 1;
  thread_local IndexCache cache;
  if (cache.bytes != n || std::memcmp(cache.packet.data, m.m_szText, n) != 0) {
    new (&cache.packet) kx::fix::FixPacket();  // a fresh packet, as if made for this text
    std::memcpy(cache.packet.data, m.m_szText, n);
    cache.packet.used() = static_cast<uint16_t>(n);
    cache.bytes = n;
    cache.ok = kx::fix::IndexFields(cache.packet) == 0;
  }
  return cache.ok ? &cache.packet : nullptr;
}

// The value of the first field with this tag; false when missing.
bool FindField(const CTradeMsg& m, int tag, std::string_view* value) {
  const kx::fix::FixPacket* indexed = IndexText(m);
  if (!indexed) return false;
  const kx::fix::FixPacket& p = *indexed;
  char t[16];
  const int tl = std::snprintf(t, sizeof t, "%d", tag);
  const kx::fix::MsgView v = kx::fix::View(p);
  for (size_t i = 1; i <= v.count; ++i) {
    if (v.Tag(i) == std::string_view(t, static_cast<size_t>(tl))) {
      // The view points into the local packet; hand back the same bytes in the message.
      const std::string_view val = v.Value(i);
      *value = std::string_view(m.m_szText + (val.data() - p.data), val.size());
      return true;
    }
  }
  return false;
}

bool Append(CTradeMsg& m, std::string_view s) {
  if (m.m_nTextLen + s.size() > static_cast<size_t>(CTradeMsg::kTextSize) - 1) return false;
  if (!s.empty()) std::memcpy(m.m_szText + m.m_nTextLen, s.data(), s.size());
  m.m_nTextLen += static_cast<uint32_t>(s.size());
  m.m_szText[m.m_nTextLen] = '\0';
  return true;
}

}  // namespace

CTradeMsg::CTradeMsg()
    : m_nBodyLength(0),
      m_nSeqNum(0),
      m_szMsgType{},
      m_szBeginString{},
      m_szSenderID{},
      m_szTargetID{},
      m_nTime(0),
      m_szText{},
      m_nTextLen(0),
      m_lock{},
      m_nSpare1(1),
      m_nSpare2(0),
      m_nAccountIndex(-1),
      m_nSpare3(0),
      m_nBuildError(0) {
  new (m_lock) std::mutex();
}

CTradeMsg::~CTradeMsg() { LockOf(this).~mutex(); }

void CTradeMsg::SetMsgType(int type) { std::snprintf(m_szMsgType, sizeof m_szMsgType, "%d", type); }

int CTradeMsg::AddField(int tag, const char* value) {
  std::lock_guard<std::mutex> g(LockOf(this));
  // The value is read only up to the room the text has left, so an unterminated host buffer is
  // never read past what could fit.
  const std::string_view v = kx::engine::HostText(value, kTextSize);
  char t[16];
  const int tl = std::snprintf(t, sizeof t, "%d=", tag);
  if (!value || tag < 0 || v.find(kSoh) != std::string_view::npos ||
      m_nTextLen + static_cast<size_t>(tl) + v.size() + 1 > static_cast<size_t>(kTextSize) - 1) {
    m_nBuildError = 1;
    return -1;
  }
  Append(*this, std::string_view(t, static_cast<size_t>(tl)));
  Append(*this, v);
  Append(*this, std::string_view(&kSoh, 1));
  return 0;
}

int CTradeMsg::AddField(int tag, int value) {
  char v[16];
  std::snprintf(v, sizeof v, "%d", value);
  return AddField(tag, v);
}

int CTradeMsg::GetField(int tag, char* buf, int capacity) const {
  if (!buf || capacity < 1) return -1;
  std::string_view v;
  if (!FindField(*this, tag, &v)) {
    buf[0] = '\0';
    return -1;
  }
  const size_t n = kx::engine::GbkCut(v, static_cast<size_t>(capacity) - 1);
  if (n) std::memcpy(buf, v.data(), n);
  buf[n] = '\0';
  return 0;
}

int CTradeMsg::GetField(int tag, char* buf) const { return GetField(tag, buf, kShortField); }

void CTradeMsg::GetMsgType(char* buf16) const {
  if (GetField(35, buf16, 16) != 0 && buf16) buf16[0] = '\0';
}

int CTradeMsg::GetMsgTypeNumber() const {
  char t[16];
  GetMsgType(t);
  if (t[0] == 'A') return 11050;
  return kx::fix::GetFieldInt(t);
}

void CTradeMsg::GetErrorText(char* buf128) const {
  if (!buf128) return;
  char code[32], reason[128];
  const bool hasCode = GetField(10902, code, sizeof code) == 0;
  const bool hasReason = GetField(10903, reason, sizeof reason) == 0;
  char out[512];
  namespace text = kx::engine::text;
  if (hasReason) {
    std::snprintf(out, sizeof out, text::kErrorCodeReason, hasCode ? std::atoi(code) : 0, reason);
  } else if (hasCode) {
    std::snprintf(out, sizeof out, text::kErrorCodeOnly, std::atoi(code));
  } else {
    std::snprintf(out, sizeof out, "%s", text::kErrorNone);
  }
  kx::engine::CopyField(buf128, kShortField, out);
}

int CTradeMsg::GetErrorCode() const {
  char code[32];
  return GetField(10902, code, sizeof code) == 0 ? std::atoi(code) : 0;
}

int CTradeMsg::Frame() {
  std::lock_guard<std::mutex> g(LockOf(this));
  const platform::LocalTime t = platform::LocalNow();
  const kx::fix::SendingTime when{t.year, t.month, t.day, t.hour, t.minute, t.second};
  kx::fix::FixPacket p;
  const std::string sender(kx::engine::FieldText(m_szSenderID)), target(kx::engine::FieldText(m_szTargetID));
  const uint32_t seq = static_cast<uint32_t>(m_nSeqNum < 0 ? 0 : m_nSeqNum);
  // The engine's own messages in the shared builder: its begin string (empty unless set), the
  // time before the fields, the fields as they were added.
  const kx::fix::Dialect local{kx::engine::FieldText(m_szBeginString), false, 5, 4, 4096, 4096,
                               static_cast<size_t>(kTextSize) - 1, 0, 30, false, true, true};
  if (!kx::fix::BeginMessage(p, local, kx::engine::FieldText(m_szMsgType), sender, target, when, seq) ||
      !kx::fix::AddFields(p, std::string_view(m_szText, m_nTextLen)) || !kx::fix::FinishMessage(p)) {
    return -1;
  }
  const int len = kx::fix::CompleteMessage(p.data, p.used(), p.pos9End, p.pos34Eq, p.pos34End, seq, false);
  if (len < 0 || len > kTextSize - 1) return -1;
  std::memcpy(m_szText, p.data, static_cast<size_t>(len));
  m_nTextLen = static_cast<uint32_t>(len);
  m_szText[m_nTextLen] = '\0';
  std::string_view body;
  m_nBodyLength = FindField(*this, 9, &body) ? kx::fix::GetFieldInt(body) : 0;
  return 0;
}

int CTradeMsg::MaskPasswords(const char* text, int length, char* out, int cap) {
  if (!out || cap < 1) return 0;
  static constexpr std::string_view kTags[] = {"10002=", "10275=", "10094="};
  const std::string_view s = text && length > 0 ? std::string_view(text, static_cast<size_t>(length)) : std::string_view();
  size_t w = 0;
  const size_t room = static_cast<size_t>(cap) - 1;
  for (size_t i = 0; i < s.size() && w < room;) {
    if (i == 0 || s[i - 1] == kSoh) {
      bool masked = false;
      for (std::string_view tag : kTags) {
        if (s.substr(i, tag.size()) == tag) {
          const size_t n = std::min(tag.size(), room - w);
          std::memcpy(out + w, tag.data(), n);
          w += n;
          i += tag.size();
          while (i < s.size() && s[i] != kSoh) ++i;
          masked = true;
          break;
        }
      }
      if (masked) continue;
    }
    out[w++] = s[i++];
  }
  out[w] = '\0';
  return static_cast<int>(w);
}
