/*
 * Reads the trade server lists: a directory file naming provinces and futures companies, and one
 * server file per province. Load picks the directory file, either by a name in a selector file or
 * by a default, and ParseLists fills provinces_ and companies_ from it. CompaniesOf and Search
 * filter the companies. Servers opens the province's file and keeps the servers for one company
 * code. Entries that don't parse are skipped rather than failing the load, and counts read from
 * files are capped.
 */
#include "relay/config/TradeServerList.h"

#include <cstdio>

#include "IniIndex.h"
#include "TextUtil.h"
#include "platform/Encoding.h"
#include "platform/IniFile.h"
#include "platform/Library.h"

namespace kx::relay {

namespace {

// No terminal lists more; bounds the work a broken "Num" can cause.
constexpr int kMaxListEntries = 5000;

std::string Numbered(const char* prefix, int i) {
  char buf[64];
  // %02d pads to two digits, so 1 gives Province01 and 12 gives Province12; from 100 on the number
  // simply grows.
  std::snprintf(buf, sizeof buf, "%s%02d", prefix, i);
  return buf;
}

// Every comma splits and each piece is trimmed. Empty pieces are kept so positions stay fixed:
// "a,,3" gives "a", "", "3", and an empty text gives one empty piece.
std::vector<std::string_view> SplitComma(std::string_view s) {
  std::vector<std::string_view> out;
  size_t at = 0;
  for (;;) {
    size_t c = s.find(',', at);
    out.push_back(detail::TrimBlanks(s.substr(at, c == std::string_view::npos ? std::string_view::npos : c - at)));
    if (c == std::string_view::npos) break;
    at = c + 1;
  }
  return out;
}

// The cut is made at the length GbkSafeCut returns for max, not blindly at max bytes.
std::string Cut(std::string_view s, size_t max) { return std::string(s.substr(0, platform::GbkSafeCut(s, max))); }

// Count of numbered entries to read: "Num", capped by what the section can hold.
int Count(const detail::IniIndex& ix, const char* section, size_t present) {
  // A missing Num reads as 0, so the section yields no entries.
  int n = ix.GetInt(section, "Num", 0);
  if (n < 0) return 0;
  // Capped by the keys present: Num=50 in a section with 4 keys tries only 4 entries.
  size_t cap = std::min<size_t>(present, kMaxListEntries);
  return n > static_cast<int>(cap) ? static_cast<int>(cap) : n;
}

// Accepts a single path component only: no slash or backslash, not . or .., and no embedded NUL.
// This keeps a name joined to a folder inside that folder.
bool PlainName(std::string_view s) {
  return !s.empty() && s.find_first_of("/\\") == std::string_view::npos && s != "." && s != ".." &&
         s.find(std::string_view("\0", 1)) == std::string_view::npos;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case is folded only for ASCII letters; any other byte, such as one of a multibyte name, must
// match exactly.
bool StartsWith(std::string_view s, std::string_view prefix) {
  if (prefix.size() > s.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (LowerAscii(s[i]) != LowerAscii(prefix[i])) return false;
  return true;
}

}  // namespace

ConfigResult TradeServerDirectory::Load() {
  provinces_.clear();
  companies_.clear();
  // The selector file's FILENAME/File value names the directory file; when it is empty, the
  // default whole list is used.
  std::string file = platform::GetProfileString(platform::ResolvePath(dir_, "..\\kxselecttrade.ini"), "FILENAME", "File", "");
  if (file.empty()) {
    listFile_ = platform::ResolvePath(dir_, "..\\kxwholetrade.ini");
  } else {
    if (!PlainName(file)) return ConfigResult::Fail(kConfigRejected, "list file name is not a plain name: " + file);
    listFile_ = platform::ResolvePath(dir_, "..\\" + file);
  }
  platform::IniFile f;
  // Any load result other than missing or unreadable goes on to parsing.
  switch (f.Load(listFile_)) {
    case platform::IniFile::LoadResult::kMissing: return ConfigResult::Fail(kConfigMissing, "missing " + listFile_);
    case platform::IniFile::LoadResult::kUnreadable: return ConfigResult::Fail(kConfigUnreadable, "cannot read " + listFile_);
    default: break;
  }
  ParseLists(f.Text());
  return ConfigResult::Ok();
}

void TradeServerDirectory::ParseLists(std::string_view text) {
  // Cleared again so that ParseLists also works when called on text alone.
  provinces_.clear();
  companies_.clear();
  detail::IniIndex ix(platform::IniFile::FromText(text));
  int n = Count(ix, "Province", ix.KeyCount("Province"));
  for (int i = 1; i <= n; ++i) {
    const std::string value = ix.Get("Province", Numbered("Province", i));
    auto parts = SplitComma(value);
    Province p;
    // A province needs a name and a number in 0..kMaxProvinceNumber. For example, "North,1" is
    // kept, while "North" or ",1" is skipped without stopping later entries.
    if (parts.size() < 2 || parts[0].empty() || !detail::ParseInt(parts[1], &p.number) || p.number < 0 ||
        p.number > kMaxProvinceNumber)
      continue;
    p.name = std::string(parts[0]);
    provinces_.push_back(std::move(p));
  }
  n = Count(ix, "Futures", ix.KeyCount("Futures"));
  for (int i = 1; i <= n; ++i) {
    const std::string value = ix.Get("Futures", Numbered("Futures", i));
    auto parts = SplitComma(value);
    FuturesCompany c;
    // A company needs a name, a province and a code; a fourth piece, when present, is its short
    // name.
    if (parts.size() < 3 || parts[0].empty() || !detail::ParseInt(parts[1], &c.province) ||
        !detail::ParseInt(parts[2], &c.code) || c.province < 0 || c.province > kMaxProvinceNumber)
      continue;
    // Overlong names are cut to their limit, not refused.
    c.name = Cut(parts[0], kCompanyNameMax);
    if (parts.size() > 3) c.shortName = Cut(parts[3], kCompanyShortMax);
    companies_.push_back(std::move(c));
  }
}

std::vector<FuturesCompany> TradeServerDirectory::CompaniesOf(int province) const {
  std::vector<FuturesCompany> out;
  for (const auto& c : companies_)
    if (c.province == province) out.push_back(c);
  return out;
}

std::vector<FuturesCompany> TradeServerDirectory::Search(std::string_view typed) const {
  std::vector<FuturesCompany> out;
  // Empty typed text matches nothing rather than every company.
  if (typed.empty()) return out;
  for (const auto& c : companies_)
    if (StartsWith(c.name, typed) || (!c.shortName.empty() && StartsWith(c.shortName, typed))) out.push_back(c);
  return out;
}

ConfigResult TradeServerDirectory::Servers(const FuturesCompany& company, std::vector<TradeServer>* out) const {
  out->clear();
  const Province* p = nullptr;
  // When province numbers repeat, the first one listed wins.
  for (const auto& pr : provinces_)
    if (pr.number == company.province) {
      p = &pr;
      break;
    }
  if (!p) return ConfigResult::Fail(kConfigMissing, "no province " + std::to_string(company.province));
  // The file name is number-name.ini, so province 1 named North gives 1-North.ini. The name is
  // checked before it goes into a path.
  std::string name = std::to_string(p->number) + "-" + p->name + ".ini";
  if (!PlainName(p->name)) return ConfigResult::Fail(kConfigRejected, "province name is not a plain name: " + p->name);
  std::string path = platform::ResolvePath(dir_, "..\\traderaddress\\" + name);
  platform::IniFile f;
  switch (f.Load(path)) {
    case platform::IniFile::LoadResult::kMissing: return ConfigResult::Fail(kConfigMissing, "missing " + path);
    case platform::IniFile::LoadResult::kUnreadable: return ConfigResult::Fail(kConfigUnreadable, "cannot read " + path);
    default: break;
  }
  *out = ParseServers(f.Text(), company.code);
  return ConfigResult::Ok();
}

std::vector<TradeServer> TradeServerDirectory::ParseServers(std::string_view text, int companyCode) {
  std::vector<TradeServer> out;
  detail::IniIndex ix(platform::IniFile::FromText(text));
  // Counted against all sections, since each server has its own section SERVER01, SERVER02 and so
  // on.
  int n = Count(ix, "SERVER", ix.SectionCount());
  for (int i = 1; i <= n; ++i) {
    std::string s = Numbered("SERVER", i);
    // Entries with OrderType 3 are dropped before anything else is read from them.
    if (detail::TrimBlanks(ix.Get(s, "OrderType")) == "3") continue;
    TradeServer t;
    t.orderType = ix.GetInt(s, "OrderType", 0);
    t.futuresType = ix.GetInt(s, "Futurestype", 0);
    // A section without Futurestype never matches, even for company code 0, which the GetInt
    // default would equal.
    if (!ix.HasKey(s, "Futurestype") || t.futuresType != companyCode) continue;
    t.name = ix.Get(s, "Name");
    t.address = ix.Get(s, "Address");
    t.port = ix.GetInt(s, "TransPort", 0);
    t.broker = ix.Get(s, "Broker");
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace kx::relay
