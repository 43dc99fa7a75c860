// The trade-server lists behind the server selection dialog, prepared by the trading terminal
// in the folder above the relay's.
//
//   "..\kxselecttrade.ini" [FILENAME] File: list file "..\" + File, or "..\kxwholetrade.ini"
//   list file [Province] Num, Province01..: "name,number" (number 0..1000)
//             [Futures]  Num, Futures01..:  "name,province,code[,short name]"
//                        (name cut to 20 bytes, short name to 10)
//   "..\traderaddress\" + number + "-" + province name + ".ini":
//             [SERVER] Num; [SERVER01].. OrderType, Futurestype, Name, Address, TransPort, Broker
//
// A "Num" larger than the keys or sections present is capped; entries that do not parse are
// skipped. File names taken from the lists must be plain names: one holding a path separator
// or ".." is refused, so a list cannot point the relay at files elsewhere.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "relay/config/ConfigResult.h"

namespace kx::relay {

inline constexpr size_t kCompanyNameMax = 20;
inline constexpr size_t kCompanyShortMax = 10;
inline constexpr int kMaxProvinceNumber = 1000;

struct Province {
  std::string name;
  int number = 0;
};

struct FuturesCompany {
  std::string name;
  int province = 0;
  int code = 0;  // futures company code ("Futurestype")
  std::string shortName;
};

struct TradeServer {
  int orderType = 0;
  int futuresType = 0;
  std::string name;
  std::string address;
  int port = 0;
  std::string broker;
};

class TradeServerDirectory {
 public:
  // programDir: the relay's folder; the lists are read from its parent.
  explicit TradeServerDirectory(std::string programDir) : dir_(std::move(programDir)) {}

  // Reads the province and company lists. kConfigMissing (lists empty) when the list file does
  // not exist; kConfigRejected for a list file name that is not a plain name.
  ConfigResult Load();
  // Parses a list file's text (what Load does after choosing the file).
  void ParseLists(std::string_view text);

  const std::vector<Province>& provinces() const { return provinces_; }
  const std::vector<FuturesCompany>& companies() const { return companies_; }
  // Full path of the list file chosen by the last Load.
  const std::string& listFile() const { return listFile_; }

  // Companies of a province, in list order.
  std::vector<FuturesCompany> CompaniesOf(int province) const;
  // Companies whose name or short name begins with typed (ASCII letters in either case).
  // An empty text finds nothing.
  std::vector<FuturesCompany> Search(std::string_view typed) const;

  // The servers of a company: from its province's server file, without OrderType 3 and only
  // those whose Futurestype is the company's code. kConfigMissing when the province is unknown
  // or its file is missing; kConfigRejected when the province name is not a plain file name.
  ConfigResult Servers(const FuturesCompany& company, std::vector<TradeServer>* out) const;
  // Parses a server file's text for a company code.
  static std::vector<TradeServer> ParseServers(std::string_view text, int companyCode);

 private:
  std::string dir_;
  std::string listFile_;
  std::vector<Province> provinces_;
  std::vector<FuturesCompany> companies_;
};

}  // namespace kx::relay
