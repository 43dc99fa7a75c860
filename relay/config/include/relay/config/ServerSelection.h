// The server selection dialog's behaviour without the dialog: provinces, the companies of the
// chosen province, the servers of the chosen company, the search field, and what "选择" puts
// into the account editor.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "relay/config/AccountEditor.h"
#include "relay/config/ConfigResult.h"
#include "relay/config/TradeServerList.h"

namespace kx::relay {

class ServerSelection {
 public:
  // Reads the lists at once, as the dialog does when it is created.
  explicit ServerSelection(std::string programDir);
  // Result of reading the lists (the lists are empty when it failed).
  const ConfigResult& loadResult() const { return load_; }

  const std::vector<Province>& provinces() const { return dir_.provinces(); }
  // Choosing a province (index into provinces()) lists its companies and selects the first,
  // which lists that company's servers. False for an index out of range (nothing changes).
  bool ChooseProvince(int index);
  // Choosing a company (index into companies()) lists its servers; the result tells why the
  // list is empty when the server file is missing or refused.
  ConfigResult ChooseCompany(int index);
  // The search field: companies whose name or short name begins with typed.
  std::vector<FuturesCompany> Search(std::string_view typed) const { return dir_.Search(typed); }
  // Choosing a search result selects its province and the company itself.
  ConfigResult ChooseFound(const FuturesCompany& c);

  const std::vector<FuturesCompany>& companies() const { return companies_; }
  int company() const { return company_; }
  const std::vector<TradeServer>& servers() const { return servers_; }

  // "选择" with the server at index: copies its address, port, broker code and the company
  // code into *d (other fields untouched). False when index is out of range.
  bool Pick(int index, AccountDraft* d) const;

 private:
  TradeServerDirectory dir_;
  ConfigResult load_;
  std::vector<FuturesCompany> companies_;
  int company_ = -1;
  std::vector<TradeServer> servers_;
};

}  // namespace kx::relay
