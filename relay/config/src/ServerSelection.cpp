/*
 * Holds the province, company and server choices made in turn to fill an account draft from the
 * trade server directory. Choosing a province refills the company list and selects its first
 * company. Choosing a company loads that company's servers, and Pick copies one server into an
 * AccountDraft. company_ indexes companies_, so the two are replaced together, and servers_ is
 * reloaded whenever the company changes.
 */
#include "relay/config/ServerSelection.h"

namespace kx::relay {

// A failed load is kept in load_ rather than thrown. Load clears its lists first, so after a
// failure every province index is out of range.
ServerSelection::ServerSelection(std::string programDir) : dir_(std::move(programDir)) { load_ = dir_.Load(); }

bool ServerSelection::ChooseProvince(int index) {
  if (index < 0 || static_cast<size_t>(index) >= dir_.provinces().size()) return false;
  companies_ = dir_.CompaniesOf(dir_.provinces()[static_cast<size_t>(index)].number);
  // Reset before the automatic pick, so that a province with no companies leaves no stale
  // selection for Pick.
  company_ = -1;
  servers_.clear();
  // The server load result is dropped; ChooseProvince reports only whether the index was valid.
  if (!companies_.empty()) ChooseCompany(0);
  return true;
}

ConfigResult ServerSelection::ChooseCompany(int index) {
  if (index < 0 || static_cast<size_t>(index) >= companies_.size())
    return ConfigResult::Fail(kConfigRejected, "no company at this position");
  company_ = index;
  // company_ is set even when loading servers fails. Servers clears servers_ first, so Pick then
  // finds nothing to copy.
  return dir_.Servers(companies_[static_cast<size_t>(index)], &servers_);
}

ConfigResult ServerSelection::ChooseFound(const FuturesCompany& c) {
  // The lists change only when the company is found: the selected index must keep pointing
  // into the list it was chosen from.
  const auto& ps = dir_.provinces();
  for (size_t i = 0; i < ps.size(); ++i) {
    if (ps[i].number != c.province) continue;
    std::vector<FuturesCompany> listed = dir_.CompaniesOf(c.province);
    for (size_t j = 0; j < listed.size(); ++j)
      if (listed[j].code == c.code && listed[j].name == c.name) {
        companies_ = std::move(listed);
        return ChooseCompany(static_cast<int>(j));
      }
  }
  return ConfigResult::Fail(kConfigMissing, "company not in the lists");
}

bool ServerSelection::Pick(int index, AccountDraft* d) const {
  // The company_ < 0 test guards the companies_ lookup below, for example after a province with no
  // companies.
  if (index < 0 || static_cast<size_t>(index) >= servers_.size() || company_ < 0) return false;
  const TradeServer& s = servers_[static_cast<size_t>(index)];
  d->address = s.address;
  d->port = std::to_string(s.port);
  d->broker = s.broker;
  d->futuresType = companies_[static_cast<size_t>(company_)].code;
  return true;
}

}  // namespace kx::relay
