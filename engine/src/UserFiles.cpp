/*
 * Reads and writes the engine's small per-user files: a dated contract list framed by a count and
 * a trailing date, a marker that today's notice was shown, bill file names, today's highest local
 * order number, and plain file and folder helpers. Each loader reads the whole file through
 * ReadWholeFile under a size cap and passes the bytes to a parser, so the parsers can also be fed
 * bytes directly. The contract list and the number mark are written to a sibling temporary file
 * and renamed over the target; the other writers open the target itself. No state is kept between
 * calls.
 */
#include "UserFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/WholeFile.h"

namespace kx::engine {

namespace {

// Records are copied to and from the file as raw bytes, so the file layout is the in-memory layout
// of KXTD_Contract.
constexpr size_t kRecord = sizeof(KXTD_Contract);

// A zero length returns true without calling fwrite, so an empty record list with a null data()
// still counts as written.
bool WriteAll(std::FILE* f, const void* data, size_t n) { return n == 0 || std::fwrite(data, 1, n, f) == n; }

}  // namespace

bool ParseContractFile(std::string_view bytes, std::string_view today, std::vector<KXTD_Contract>* out) {
  if (today.size() != kContractDateBytes || bytes.size() < kContractFileOverhead) return false;
  if (bytes.substr(0, kContractDateBytes) != today) return false;
  int32_t count = 0;
  // The count is copied in host byte order, the same way WriteContractFile writes it.
  std::memcpy(&count, bytes.data() + kContractDateBytes, sizeof count);
  if (count < 0 || count > kMaxContractRecords) return false;
  // The size must match the count exactly: a cut or padded file is not the list it claims.
  if (bytes.size() != kContractFileOverhead + static_cast<size_t>(count) * kRecord) return false;
  // The trailing date has to match as well as the leading one.
  if (bytes.substr(bytes.size() - kContractDateBytes) != today) return false;
  const char* p = bytes.data() + kContractDateBytes + sizeof count;
  // Records are appended to whatever out already holds. Every check comes before the first
  // push_back, so a rejected file adds nothing.
  out->reserve(out->size() + static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    KXTD_Contract c;
    std::memcpy(&c, p + static_cast<size_t>(i) * kRecord, kRecord);
    // Texts from a file are read within their fields only; an unterminated one is cut.
    c.m_szExchange[sizeof c.m_szExchange - 1] = '\0';
    c.m_szCode[sizeof c.m_szCode - 1] = '\0';
    c.m_szShortName[sizeof c.m_szShortName - 1] = '\0';
    c.m_szName[sizeof c.m_szName - 1] = '\0';
    c.m_szDate[sizeof c.m_szDate - 1] = '\0';
    c.m_szVariety[sizeof c.m_szVariety - 1] = '\0';
    c.m_szText[sizeof c.m_szText - 1] = '\0';
    c.m_sz12103[sizeof c.m_sz12103 - 1] = '\0';
    c.m_sz13222[sizeof c.m_sz13222 - 1] = '\0';
    c.m_sz10034[sizeof c.m_sz10034 - 1] = '\0';
    out->push_back(c);
  }
  return true;
}

bool LoadContractFile(const std::string& path, std::string_view today, std::vector<KXTD_Contract>* out) {
  std::string bytes;
  // The largest well-formed file is the cap, so a longer file is never parsed.
  const size_t max = kContractFileOverhead + static_cast<size_t>(kMaxContractRecords) * kRecord;
  if (platform::ReadWholeFile(path, max, &bytes) != platform::ReadFileResult::kOk) return false;
  return ParseContractFile(bytes, today, out);
}

bool WriteContractFile(const std::string& path, std::string_view today, const std::vector<KXTD_Contract>& records) {
  if (today.size() != kContractDateBytes || records.size() > static_cast<size_t>(kMaxContractRecords)) return false;
  const std::string temp = path + ".new";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  const int32_t count = static_cast<int32_t>(records.size());
  // The four parts are written in file order: leading date, count, records, trailing date. The &&
  // chain stops at the first short write.
  bool ok = WriteAll(f, today.data(), kContractDateBytes) && WriteAll(f, &count, sizeof count) &&
            WriteAll(f, records.data(), records.size() * kRecord) && WriteAll(f, today.data(), kContractDateBytes);
  // fclose runs even after a failed write so the handle is never leaked, and a failing close also
  // fails the write.
  ok = std::fclose(f) == 0 && ok;
  // On any failure the partial temporary file is removed and the existing file at path is left as
  // it was.
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

bool CfmmcShownToday(const std::string& path, std::string_view today) {
  std::string bytes;
  if (platform::ReadWholeFile(path, 64, &bytes) != platform::ReadFileResult::kOk) return false;
  // Bytes after the '1' are ignored. Example: "20260309" then "1" passes for that day; the same
  // text read on "20260310" fails.
  return bytes.size() >= today.size() + 1 && bytes.compare(0, today.size(), today) == 0 && bytes[today.size()] == '1';
}

bool WriteCfmmc(const std::string& path, std::string_view today) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = WriteAll(f, today.data(), today.size()) && WriteAll(f, "1", 1);
  return std::fclose(f) == 0 && ok;
}

std::string BillFileName(const std::string& billDir, int marketKind, std::string_view name, std::string_view date,
                         bool archived) {
  // Any kind other than 1 or 2 gets "D". Example: ("/u/Bill", 1, "123", "20260309", true) gives
  // "/u/Bill/DStock123.20260309o.txt".
  const char* prefix = marketKind == 1 ? "DStock" : marketKind == 2 ? "DWP" : "D";
  std::string p = billDir + "/" + prefix + std::string(name);
  if (!date.empty()) {
    p += ".";
    p += date;
  }
  p += archived ? "o.txt" : ".txt";
  return p;
}

bool BillDateIsPast(std::string_view date, std::string_view today) {
  if (today.size() != 8) return false;
  // Both texts hold 8 digits, so comparing them as strings gives the same order as comparing the
  // numbers.
  if (date.size() == 8) return date < today;
  // A month date is compared with the first six characters of today. Example: "202602" against
  // "20260309" compares "202602" < "202603", which is true. Any other length is never past.
  return date.size() == 6 && date < today.substr(0, 6);
}

std::optional<long long> ParseNumberMark(std::string_view text, std::string_view today) {
  // Ten bytes is the shortest valid mark: 8 date characters, a blank and one digit.
  if (today.size() != 8 || text.size() > kNumberMarkMaxBytes || text.size() < 10) return std::nullopt;
  if (text.substr(0, 8) != today || text[8] != ' ') return std::nullopt;
  std::string_view digits = text.substr(9);
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) digits.remove_suffix(1);
  // Local numbers stay far below 10^15: more digits are a broken file, not a number.
  if (digits.empty() || digits.size() > 15) return std::nullopt;
  long long v = 0;
  // Fifteen digits keep v below 10^15, so the multiply never overflows long long. Leading zeros
  // are accepted; a blank or sign anywhere is refused.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::optional<long long> LoadNumberMark(const std::string& path, std::string_view today) {
  std::string bytes;
  if (platform::ReadWholeFile(path, kNumberMarkMaxBytes, &bytes) != platform::ReadFileResult::kOk) return std::nullopt;
  return ParseNumberMark(bytes, today);
}

bool WriteNumberMark(const std::string& path, std::string_view today, long long mark) {
  char text[kNumberMarkMaxBytes + 8];
  const int n = std::snprintf(text, sizeof text, "%.*s %lld\n", static_cast<int>(today.size()), today.data(), mark);
  // A text over 32 bytes is refused, so the file never exceeds the cap LoadNumberMark reads with.
  if (n <= 0 || static_cast<size_t>(n) > kNumberMarkMaxBytes) return false;
  const std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  const bool ok = WriteAll(f, text, static_cast<size_t>(n));
  // fclose comes first in the || chain, so it always runs before the other checks can stop it.
  if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // A directory or other non-regular file at path counts as absent.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateEmptyFile(const std::string& path) {
  // "wb" truncates an existing file to zero bytes.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  return f && std::fclose(f) == 0;
}

bool AppendToFile(const std::string& path, std::string_view text, bool crlf) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return false;
  bool ok = WriteAll(f, text.data(), text.size()) && (!crlf || WriteAll(f, "\r\n", 2));
  return std::fclose(f) == 0 && ok;
}

bool MakeFolderIfMissing(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  struct stat st {};
  // errno is tested directly after the failed mkdir, before stat can change it. A plain file with
  // that name gives false.
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kx::engine
