// Broker authorisation texts ("..\sys\KXAuth.dat", else "..\sys\KXAuthB.dat"), sent with each
// account's login for its futures company code.
//
// File layout: bytes 0..7 a marker, 8..11 a little-endian 32-bit count, from byte 12 fixed
// records of 219 bytes, and the marker again in the last 8 bytes. In each record: from byte
// 128 the futures company code in decimal, NUL-terminated; from byte 155 up to 64 bytes of
// Base64, NUL-terminated unless it fills the record, whose decoded bytes are the text.
// "KXAuth.dat" holds count records, "KXAuthB.dat" count + 1.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "relay/config/ConfigResult.h"

namespace kx::relay {

inline constexpr size_t kAuthHeaderBytes = 12;
inline constexpr size_t kAuthRecordBytes = 219;
inline constexpr size_t kAuthMarkerBytes = 8;
inline constexpr size_t kAuthCodeOffset = 128;
inline constexpr size_t kAuthTextOffset = 155;
inline constexpr char kAuthFile[] = "..\\sys\\KXAuth.dat";
inline constexpr char kAuthFileB[] = "..\\sys\\KXAuthB.dat";

struct BrokerAuthEntry {
  int companyCode = 0;
  std::string text;  // decoded bytes, cut at the first NUL
};

class BrokerAuthList {
 public:
  // Parses one file image holding `count + extra` records (extra 0 for KXAuth.dat, 1 for
  // KXAuthB.dat), replacing the list. Failures leave the list empty and say why (ASCII):
  // kConfigMalformed for a file shorter than header + trailer, unequal markers, a count below
  // 1, or records that run into the trailing marker. Records with an unreadable code or
  // Base64, or whose text holds a SOH (it would break the login message), are skipped.
  ConfigResult Parse(std::string_view file, uint32_t extra);
  // Reads "KXAuth.dat" relative to programDir; when it is missing or fails to parse, reads
  // "KXAuthB.dat". The list stays empty (result not ok) when neither is usable.
  ConfigResult LoadFromFolder(const std::string& programDir);

  // Text for a company code; the first record wins. Empty when there is none.
  std::string Find(int companyCode) const;
  const std::vector<BrokerAuthEntry>& entries() const { return entries_; }

  // Builds a file image (for tests, the demo and tools).
  static std::string Build(const std::vector<BrokerAuthEntry>& entries, std::string_view marker, uint32_t extra);

 private:
  std::vector<BrokerAuthEntry> entries_;
};

}  // namespace kx::relay
