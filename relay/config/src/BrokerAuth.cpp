/*
 * Reads and builds the broker authorisation file. The file holds a marker, a four-byte
 * little-endian record count, fixed-size records, and the same marker again at the end. Each
 * record holds the company code as decimal text and its text as Base64, each ending at a NUL
 * within its field. LoadFromFolder tries kAuthFile and then kAuthFileB; the latter holds one
 * record beyond its stored count. Build writes the same layout with the count lowered by extra, so
 * Parse with the same extra reads back every record.
 */
#include "relay/config/BrokerAuth.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "TextUtil.h"
#include "platform/Library.h"
#include "platform/WholeFile.h"

namespace kx::relay {

namespace {

// Far beyond any real broker list; keeps a hostile count from costing memory.
constexpr size_t kMaxAuthFileBytes = 8u << 20;

// Fields are NUL-padded; the text stops at the first NUL or, when the field is full, at its end.
std::string_view CString(std::string_view field) {
  size_t nul = field.find('\0');
  return nul == std::string_view::npos ? field : field.substr(0, nul);
}

bool DecodeBase64(std::string_view in, std::string* out) {
  out->clear();
  if (in.empty()) return true;
  // Decoding requires whole four-character groups; an empty field decodes to empty text.
  if (in.size() % 4 != 0) return false;
  // Parse passes only a record's text field, which is shorter than a record, and Base64 decodes to
  // fewer bytes than it reads, so the record-sized buffer holds the result.
  unsigned char buf[kAuthRecordBytes];
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  if (!ctx) return false;
  EVP_DecodeInit(ctx);
  int n = 0, tail = 0;
  bool ok = EVP_DecodeUpdate(ctx, buf, &n, reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) >= 0 &&
            EVP_DecodeFinal(ctx, buf + n, &tail) >= 0;
  EVP_ENCODE_CTX_free(ctx);
  if (!ok) return false;
  out->assign(reinterpret_cast<char*>(buf), static_cast<size_t>(n + tail));
  return true;
}

std::string EncodeBase64(std::string_view in) {
  // EVP_EncodeBlock writes four characters for each started group of three bytes, plus a closing
  // NUL that the resize drops. For example, 5 bytes give 8 characters in a 9-byte buffer.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

ConfigResult BrokerAuthList::Parse(std::string_view file, uint32_t extra) {
  entries_.clear();
  if (file.size() < kAuthHeaderBytes + kAuthMarkerBytes)
    return ConfigResult::Fail(kConfigMalformed, "authorisation file too short");
  // The first and last kAuthMarkerBytes must be equal; their value is not checked.
  if (std::memcmp(file.data(), file.data() + file.size() - kAuthMarkerBytes, kAuthMarkerBytes) != 0)
    return ConfigResult::Fail(kConfigMalformed, "authorisation file markers differ");
  const auto* p = reinterpret_cast<const unsigned char*>(file.data()) + kAuthMarkerBytes;
  uint32_t count = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  // The count is read as signed, so zero and counts with the top bit set are both refused.
  if (static_cast<int32_t>(count) < 1) return ConfigResult::Fail(kConfigMalformed, "authorisation count below 1");
  // Summed in 64 bits so count plus extra cannot wrap. Example: with room for 3 records, count 2
  // and extra 1 give 3 records and are accepted; count 3 would need 4 and is refused.
  uint64_t records = uint64_t(count) + extra;
  uint64_t room = (file.size() - kAuthHeaderBytes - kAuthMarkerBytes) / kAuthRecordBytes;
  if (records > room) return ConfigResult::Fail(kConfigMalformed, "authorisation count larger than the file");
  std::vector<BrokerAuthEntry> out;
  for (uint64_t i = 0; i < records; ++i) {
    std::string_view rec = file.substr(kAuthHeaderBytes + i * kAuthRecordBytes, kAuthRecordBytes);
    std::string_view code = CString(rec.substr(kAuthCodeOffset, kAuthTextOffset - kAuthCodeOffset));
    std::string_view b64 = CString(rec.substr(kAuthTextOffset));
    BrokerAuthEntry e;
    std::string text;
    // A record with an unreadable code or Base64 text is skipped; the file still parses.
    if (!detail::ParseInt(code, &e.companyCode) || !DecodeBase64(b64, &text)) continue;
    e.text = std::string(CString(text));
    // The decoded text stops at its first NUL; texts holding byte 0x01 are skipped.
    if (e.text.find('\x01') != std::string::npos) continue;
    out.push_back(std::move(e));
  }
  // entries_ is replaced only once every record has been read.
  entries_ = std::move(out);
  return ConfigResult::Ok();
}

ConfigResult BrokerAuthList::LoadFromFolder(const std::string& programDir) {
  entries_.clear();
  std::string why;
  // extra 0 reads kAuthFile and extra 1 reads kAuthFileB; the first file that parses wins, and
  // each failure adds its reason to the returned text.
  for (uint32_t extra = 0; extra < 2; ++extra) {
    std::string path = platform::ResolvePath(programDir, extra ? kAuthFileB : kAuthFile);
    std::string bytes;
    auto rr = platform::ReadWholeFile(path, kMaxAuthFileBytes, &bytes);
    if (rr != platform::ReadFileResult::kOk) {
      why += (why.empty() ? "" : "; ") + std::string(rr == platform::ReadFileResult::kMissing ? "missing " : "cannot read ") + path;
      continue;
    }
    ConfigResult r = Parse(bytes, extra);
    if (r.ok()) return r;
    why += (why.empty() ? "" : "; ") + path + ": " + r.text;
  }
  return ConfigResult::Fail(kConfigMalformed, why);
}

// The first matching entry wins; an unknown code yields empty text, the same as an entry whose
// text is empty.
std::string BrokerAuthList::Find(int companyCode) const {
  for (const auto& e : entries_)
    if (e.companyCode == companyCode) return e.text;
  return {};
}

std::string BrokerAuthList::Build(const std::vector<BrokerAuthEntry>& entries, std::string_view marker, uint32_t extra) {
  std::string m(marker.substr(0, kAuthMarkerBytes));
  m.resize(kAuthMarkerBytes, '\0');
  // The stored count leaves out the extra records that Parse adds back.
  uint32_t count = static_cast<uint32_t>(entries.size()) - extra;
  std::string out = m;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((count >> (8 * i)) & 0xFF);
  for (const auto& e : entries) {
    std::string rec(kAuthRecordBytes, '\0');
    std::string code = std::to_string(e.companyCode);
    // The code is cut to one byte less than its field, so a NUL always ends it.
    size_t n = std::min(code.size(), kAuthTextOffset - kAuthCodeOffset - 1);
    rec.replace(kAuthCodeOffset, n, code, 0, n);
    std::string b64 = EncodeBase64(e.text);
    // The Base64 text may fill its field to the end with no NUL; CString reads such a field whole.
    n = std::min(b64.size(), kAuthRecordBytes - kAuthTextOffset);
    rec.replace(kAuthTextOffset, n, b64, 0, n);
    out += rec;
  }
  return out + m;
}

}  // namespace kx::relay
