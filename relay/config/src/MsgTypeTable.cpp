/*
 * Builds the message-type table from a text of bracketed records taken in pairs. The first of each
 * pair is a header "[type|enabled|code|name|answer type]" and the second a field list
 * "[tag|code|n|n|tag|...]". Definitions live in defs_, and slot_ maps type minus kFirstMsgType to
 * a defs_ index or -1, so Find and AnswerType look a type up without searching. LoadFromFolder
 * resets the table before reading, so a failed load leaves it empty.
 */
#include "relay/config/MsgTypeTable.h"

#include "TextUtil.h"
#include "platform/Encoding.h"
#include "platform/Library.h"
#include "platform/WholeFile.h"
#include "relay/config/RelayConfigTexts.h"

namespace kx::relay {

namespace {

// The table file is a few hundred kilobytes; anything this large is not one.
constexpr size_t kMaxTableBytes = 16u << 20;

// Splits a record's content at "|" into at most maxLines trimmed lines.
std::vector<std::string_view> Lines(std::string_view rec, size_t maxLines) {
  // Stops after maxLines pieces and drops any text past them: "a|b|c" with maxLines 2 gives "a"
  // and "b". Text without a bar gives one piece, so an empty record gives one empty line.
  std::vector<std::string_view> out;
  size_t at = 0;
  while (out.size() < maxLines) {
    size_t bar = rec.find('|', at);
    if (bar == std::string_view::npos) {
      out.push_back(detail::TrimBlanks(rec.substr(at)));
      break;
    }
    out.push_back(detail::TrimBlanks(rec.substr(at, bar - at)));
    at = bar + 1;
  }
  return out;
}

int NumberOr(std::string_view s, int def) {
  int v = 0;
  return detail::ParseInt(s, &v) ? v : def;
}

}  // namespace

MsgTypeTable::MsgTypeTable() : slot_(kMsgTypeSlots, -1) {}

ConfigResult MsgTypeTable::Parse(std::string_view text) {
  defs_.clear();
  // slot_ is refilled so that types from an earlier parse no longer resolve.
  slot_.assign(kMsgTypeSlots, -1);
  // Cuts the next "[...]" record; false at the end of the text, *broken for a "[" left open.
  size_t at = 0;
  auto next = [&](std::string_view* rec, bool* broken) {
    size_t open = text.find('[', at);
    if (open == std::string_view::npos) return false;
    size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) {
      *broken = true;
      return false;
    }
    *rec = text.substr(open + 1, close - open - 1);
    at = close + 1;
    return true;
  };
  bool broken = false;
  std::string_view header, fields;
  // The field record after each header is consumed even when the header is skipped, so headers and
  // field lists stay paired.
  while (next(&header, &broken)) {
    std::vector<std::string_view> h = Lines(header, 5);
    // Example: an in-range "[12|1|A|Name|13]" gives type 12, enabled, code 'A', name "Name" and
    // answer type 13; without a fifth piece the answer type is the type itself.
    int type = h.empty() ? -1 : NumberOr(h[0], -1);
    bool inRange = type >= kFirstMsgType && type <= kLastMsgType;
    bool enabled = h.size() > 1 && h[1] == "1";
    bool haveFields = next(&fields, &broken);
    if (!inRange) continue;
    MsgTypeDef d;
    d.type = type;
    d.enabled = enabled;
    d.code = (h.size() > 2 && !h[2].empty()) ? h[2][0] : 0;
    // The name is cut to kMsgNameMax bytes without splitting a GBK character.
    if (h.size() > 3) d.name = std::string(h[3].substr(0, platform::GbkSafeCut(h[3], kMsgNameMax)));
    d.answerType = h.size() > 4 ? NumberOr(h[4], type) : type;
    if (enabled && haveFields) {
      // Fields come in groups of four, at most kMaxMsgFields groups; a trailing group of fewer
      // than four pieces is ignored.
      std::vector<std::string_view> f = Lines(fields, kMaxMsgFields * 4);
      for (size_t i = 0; i + 3 < f.size(); i += 4) {
        MsgFieldDef fd;
        fd.tag = std::string(f[i].substr(0, kMsgTagMax));
        fd.code = f[i + 1].empty() ? 0 : f[i + 1][0];
        fd.first = NumberOr(f[i + 2], 0);
        fd.second = NumberOr(f[i + 3], 0);
        d.fields.push_back(std::move(fd));
      }
    }
    int32_t& slot = slot_[static_cast<size_t>(type - kFirstMsgType)];
    if (slot >= 0) {
      defs_[static_cast<size_t>(slot)] = std::move(d);  // a later record of the same type wins
    } else {
      slot = static_cast<int32_t>(defs_.size());
      defs_.push_back(std::move(d));
    }
    // A header with no following record ends the scan; its definition is kept without fields.
    if (!haveFields) break;
  }
  // An unclosed "[" fails the parse, but the definitions read before it stay in the table.
  if (broken) return ConfigResult::Fail(kConfigMalformed, config_text::kReadError);
  return ConfigResult::Ok();
}

ConfigResult MsgTypeTable::LoadFromFolder(const std::string& programDir) {
  // Cleared first, so any failure below leaves an empty table.
  Parse({});
  std::string path = platform::ResolvePath(programDir, kMsgTypeFileName);
  std::string bytes;
  switch (platform::ReadWholeFile(path, kMaxTableBytes, &bytes)) {
    case platform::ReadFileResult::kOk: return Parse(bytes);
    case platform::ReadFileResult::kMissing: return ConfigResult::Fail(kConfigMissing, "missing " + path);
    default: return ConfigResult::Fail(kConfigUnreadable, "cannot read " + path);
  }
}

int MsgTypeTable::AnswerType(int type) const {
  const MsgTypeDef* d = Find(type);
  return d ? d->answerType : -1;
}

const MsgTypeDef* MsgTypeTable::Find(int type) const {
  // Out-of-range and undefined types give nullptr, which AnswerType turns into -1.
  if (type < kFirstMsgType || type > kLastMsgType) return nullptr;
  int32_t s = slot_[static_cast<size_t>(type - kFirstMsgType)];
  return s < 0 ? nullptr : &defs_[static_cast<size_t>(s)];
}

}  // namespace kx::relay
