// The message-type table read from "NewMsgTag.dat" in the program's folder.
//
// File format: text made of records enclosed in "[" and "]", lines inside a record separated
// by "|", anything between records ignored. Records come in pairs:
//   header: type number | "1" when enabled | one-character code | name | answer type (optional)
//   fields: groups of four lines (tag, one-character code, two numbers), at most 50 groups;
//           read only for enabled types.
// Types outside 11000..39998, and headers whose type is not a number, are skipped together
// with their field record. A "[" without a closing "]" stops the reading: the types read so
// far are kept and the result carries config_text::kReadError.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "relay/config/ConfigResult.h"

namespace kx::relay {

inline constexpr int kFirstMsgType = 11000;
inline constexpr int kLastMsgType = 39998;
inline constexpr int kMsgTypeSlots = kLastMsgType - kFirstMsgType + 1;  // 28,999
inline constexpr size_t kMaxMsgFields = 50;
inline constexpr size_t kMsgNameMax = 30;
inline constexpr size_t kMsgTagMax = 5;
inline constexpr char kMsgTypeFileName[] = "NewMsgTag.dat";

struct MsgFieldDef {
  std::string tag;  // up to 5 characters
  char code = 0;
  int first = 0;
  int second = 0;
};

struct MsgTypeDef {
  int type = 0;
  bool enabled = false;
  char code = 0;
  std::string name;  // up to 30 bytes, GBK
  int answerType = 0;
  std::vector<MsgFieldDef> fields;  // empty unless enabled
};

class MsgTypeTable {
 public:
  MsgTypeTable();
  // Parses the whole file text, replacing what the table held. Never reads past text. Result:
  // kConfigOk; or kConfigMalformed with config_text::kReadError for an unterminated "[" record (the
  // types before it are kept).
  ConfigResult Parse(std::string_view text);
  // Reads "NewMsgTag.dat" from programDir and parses it. kConfigMissing / kConfigUnreadable
  // (table left empty) when the file cannot be read.
  ConfigResult LoadFromFolder(const std::string& programDir);

  // Answer type for a request type; -1 when the type has no entry (then no error answer is made).
  int AnswerType(int type) const;
  // Full entry or nullptr.
  const MsgTypeDef* Find(int type) const;
  size_t size() const { return defs_.size(); }

 private:
  std::vector<MsgTypeDef> defs_;
  std::vector<int32_t> slot_;  // index into defs_ per type from kFirstMsgType, -1 when none
};

}  // namespace kx::relay
