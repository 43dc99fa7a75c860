// The engine core's own files in the user's Data folder: the day's contract list
// ("Contract.dat"), the monitoring-centre notice marker ("CFMMC.dat"), settlement bills under
// "Bill" and the notices. Every file is opened and closed per operation; a file that cannot be
// written makes that one operation do nothing (false), never the handler fail.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kxtrade/KXTradeRecords.h"

namespace kx::engine {

// "Contract.dat": the date "YYYYMMDD", a 32-bit count, count records, the date again.
inline constexpr size_t kContractDateBytes = 8;
inline constexpr size_t kContractFileOverhead = 2 * kContractDateBytes + 4;
// More records than any exchange lists: a count past this is a broken file.
inline constexpr int kMaxContractRecords = 200000;

// The records of a contract file's bytes, when the file is current: both dates equal today and
// its size is exactly what its count says. False (nothing added) otherwise.
bool ParseContractFile(std::string_view bytes, std::string_view today, std::vector<KXTD_Contract>* out);
bool LoadContractFile(const std::string& path, std::string_view today, std::vector<KXTD_Contract>* out);
// Writes the file whole under a temporary name and renames it, so a reader never sees half a list.
bool WriteContractFile(const std::string& path, std::string_view today, const std::vector<KXTD_Contract>& records);

// "CFMMC.dat": today's date and "1", nine bytes.
bool CfmmcShownToday(const std::string& path, std::string_view today);
bool WriteCfmmc(const std::string& path, std::string_view today);

// The bill file of a market kind (0 domestic "D", 1 "DStock", 2 "DWP"), name part and date
// (empty: undated); archived names end in "o.txt".
std::string BillFileName(const std::string& billDir, int marketKind, std::string_view name, std::string_view date,
                         bool archived);
// A dated bill is archived once its date is past: a day date before today, a month date
// ("YYYYMM") before this month.
bool BillDateIsPast(std::string_view date, std::string_view today);

// "LocalNo.dat": "YYYYMMDD <number>" (ASCII, at most 32 bytes), the highest local order number
// this account may have used today, so a restart never numbers an order the server holds.
inline constexpr size_t kNumberMarkMaxBytes = 32;
// The mark when the text is a mark of `today`; nothing for another day or a broken text.
std::optional<long long> ParseNumberMark(std::string_view text, std::string_view today);
std::optional<long long> LoadNumberMark(const std::string& path, std::string_view today);
// Written whole under a temporary name and renamed.
bool WriteNumberMark(const std::string& path, std::string_view today, long long mark);

bool FileExists(const std::string& path);
bool CreateEmptyFile(const std::string& path);
// Appends text (and CR LF when asked) to the file, creating it when missing.
bool AppendToFile(const std::string& path, std::string_view text, bool crlf);
bool MakeFolderIfMissing(const std::string& path);

}  // namespace kx::engine
