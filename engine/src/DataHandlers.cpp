// Answers that fill the reference stores and the user's files, and the requests that read the
// stores first.
#include <cstdlib>
#include <cstring>

#include "DataTexts.h"
#include "SafeText.h"
#include "TradeBooks.h"
#include "TradeUserImpl.h"
#include "UserFiles.h"
#include "UserFolders.h"
#include "platform/IniFile.h"
#include "platform/ShellOpen.h"

using namespace kx::engine;

namespace {

int YesOrNo(const CTradeMsg& m) { return Field(m, 10901, 8) == "Y" ? 1 : -1; }
char HedgeChar(const std::string& s) { return s == "3" ? '3' : '1'; }

// A list step's result: 0 while records are outstanding, 1 once complete.
int ListResult(const ListCount& l) { return l.Done() ? 1 : 0; }

}  // namespace

std::string CTradeUserImpl::ConnectionId() {
  std::lock_guard<std::mutex> g(data_->connectionLock);
  return data_->connectionId;
}

std::string CTradeUserImpl::DataFolder() {
  const std::string folder = FolderName();
  return folder.empty() ? std::string() : MakeUserPaths(programDir_, folder).data;
}

bool CTradeUserImpl::HandleDataMessage(CTradeMsg& msg, int type, int* result) {
  EngineData& d = *data_;
  switch (type) {
    case 11050:
      *result = HandleLogon(msg);
      return true;
    case 12450: {
      *result = HandlePasswordChanged(msg);
      if (*result == 1 && d.contractLoadDue) StartContractLoad();
      return true;
    }
    case 13550:
      *result = HandleContracts(msg);
      return true;
    case 12750:
      *result = HandleTradingCodes(msg);
      return true;
    case 17650: {
      *result = YesOrNo(msg);
      if (*result == 1) {
        KXTD_Margin m{};
        CopyField(m.m_szContract, Cut(d.contracts.HostOf(Field(msg, 10035)), 30));
        m.m_cHedge = HedgeChar(Field(msg, 10036, 8));
        m.m_dLongRate = ToDouble(Field(msg, 10161, 64));
        m.m_dLongAmount = ToDouble(Field(msg, 10017, 64));
        m.m_dShortRate = ToDouble(Field(msg, 10162, 64));
        m.m_dShortAmount = ToDouble(Field(msg, 10018, 64));
        d.rates.PutMargin(m);
        books_->RatesArrived(FieldText(m.m_szContract));
      }
      return true;
    }
    case 17750: {
      *result = YesOrNo(msg);
      if (*result == 1) {
        KXTD_Commission c{};
        CopyField(c.m_szContract, Cut(d.contracts.HostOf(Field(msg, 10035)), 30));
        const int tags[6] = {10361, 10360, 10363, 10362, 10365, 10364};
        for (int i = 0; i < 6; ++i) c.m_dRates[i] = ToDouble(Field(msg, tags[i], 64));
        d.rates.PutCommission(c);
        books_->RatesArrived(FieldText(c.m_szContract));
      }
      return true;
    }
    case 18024:
    case 18182:
    case 18184:
      *result = HandleRateList(msg, type);
      return true;
    case 12550: {
      *result = YesOrNo(msg);
      if (*result == 1)
        d.maxVolume.SetAnswer(ToInt(Field(msg, 10141, 16)), Field(msg, 10038, 8) == "3" ? '3' : '1',
                              HedgeChar(Field(msg, 10036, 8)));
      return true;
    }
    case 18156:
      *result = HandleFundParameters(msg);
      return true;
    case 18012:
      *result = YesOrNo(msg);
      if (*result == 1) {
        StartContractLoad();
      } else if (tradeType_.load() == 3) {
        RequestStartupBill();
      }
      return true;
    case 13350:
      // Part of the bill confirmation; here only its place in the start-up chain.
      *result = YesOrNo(msg);
      // A refused confirmation does not leave the account without its contracts either.
      if (d.billBeforeContracts && HasField(msg, 10901) && Field(msg, 10908, 16) != "Auto")
        StartContractLoad();
      return true;
    case 13250:
      *result = HandleBill(msg);
      return true;
    case 18016:
      *result = HandleHtmlNotice(msg);
      return true;
    case 18116:
      *result = HandleTextNotice(msg);
      return true;
    case 18110: {
      // Marked shown only when the server says it was: a refusal leaves it to be asked again.
      *result = YesOrNo(msg);
      const std::string folder = DataFolder();
      if (*result == 1 && !folder.empty()) WriteCfmmc(folder + "/CFMMC.dat", Today());
      return true;
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------- contracts and codes

int CTradeUserImpl::HandleContracts(CTradeMsg& msg) {
  EngineData& d = *data_;
  switch (d.contractList.Classify(msg)) {
    case ListCount::Step::kRefused:
    case ListCount::Step::kStray:
      return -1;
    case ListCount::Step::kHeader:
      d.contracts.Begin(Field(msg, 10012, 13));
      d.receivedContracts.clear();
      break;
    case ListCount::Step::kRecord: {
      const KXTD_Contract c = ContractStore::FromMessage(msg, accountIndex_.load());
      d.contractList.Take();
      if (d.contracts.Add(c, clock_.Local().year)) d.receivedContracts.push_back(c);
      break;
    }
  }
  if (!d.contractList.Done()) return 0;
  const std::string folder = DataFolder();
  // An empty answer is not kept for the day: the next login asks again.
  if (!folder.empty() && !d.receivedContracts.empty())
    WriteContractFile(folder + "/Contract.dat", Today(), d.receivedContracts);
  d.receivedContracts.clear();
  d.receivedContracts.shrink_to_fit();
  d.codeList.Reset();
  SendRequest(NewRequest(12700));
  return 1;
}

int CTradeUserImpl::HandleTradingCodes(CTradeMsg& msg) {
  EngineData& d = *data_;
  switch (d.codeList.Classify(msg)) {
    case ListCount::Step::kStray:
      return -1;
    case ListCount::Step::kRefused:
      // Asked again once on a later logon answer; a server that keeps refusing is not asked
      // in a loop.
      if (logonAnswers_.load() >= 2 && !d.codeRetried) {
        d.codeRetried = true;
        SendRequest(NewRequest(12700));
      }
      return -1;
    case ListCount::Step::kHeader:
      d.codes.Clear();
      break;
    case ListCount::Step::kRecord:
      d.codeList.Take();
      d.codes.Add(TradingCodeStore::FromMessage(msg));
      break;
  }
  if (!d.codeList.Done()) return 0;
  ContinueAfterCodes();
  return 1;
}

int CTradeUserImpl::HandleRateList(CTradeMsg& msg, int type) {
  EngineData& d = *data_;
  ListCount& list = type == 18024 ? d.currencyList : type == 18182 ? d.optionMarginList : d.optionCommissionList;
  switch (list.Classify(msg)) {
    case ListCount::Step::kRefused:
    case ListCount::Step::kStray:
      return -1;
    case ListCount::Step::kHeader:
      return ListResult(list);
    case ListCount::Step::kRecord:
      list.Take();
      break;
  }
  if (type == 18024) {
    KXTD_Rate r{};
    r.m_nCurrency = ToInt(Field(msg, 10222, 16));
    r.m_dRate = ToDouble(Field(msg, 10412, 64));
    CopyField(r.m_szName, Field(msg, 10282, 32));
    CopyField(r.m_szEnName, Field(msg, 10439, 32));
    d.rates.PutCurrency(r);
  } else if (type == 18182) {
    KXTD_Margin m{};
    CopyField(m.m_szContract, Cut(d.contracts.HostOf(Field(msg, 10035)), 30));
    m.m_cHedge = HedgeChar(Field(msg, 10036, 8));
    const int tags[4] = {10178, 16108, 10179, 16109};
    for (int i = 0; i < 4; ++i) m.m_dOption[i] = ToDouble(Field(msg, tags[i], 64));
    d.rates.PutOptionMargin(m);
  } else {
    KXTD_Commission c{};
    CopyField(c.m_szContract, Cut(d.contracts.HostOf(Field(msg, 10035)), 30));
    for (int i = 0; i < 4; ++i) c.m_fOption[i] = static_cast<float>(ToDouble(Field(msg, 16121 + i, 64)));
    d.rates.PutOptionCommission(c);
  }
  return ListResult(list);
}

int CTradeUserImpl::HandleFundParameters(CTradeMsg& msg) {
  if (YesOrNo(msg) != 1) return -1;
  EngineData& d = *data_;
  if (HasField(msg, 16070)) d.rates.SetCalcMode(ToInt(Field(msg, 16070, 16)));
  if (HasField(msg, 10473)) {
    const int mode = ToInt(Field(msg, 10473, 16));
    d.floatingProfitMode.store(mode);
    LogFloatingProfitMode(mode);
  }
  if (HasField(msg, 12133)) d.rates.SetValue12133(ToDouble(Field(msg, 12133, 64)));
  return 1;
}

// ---------------------------------------------------------------- bills and notices

int CTradeUserImpl::HandleBill(CTradeMsg& msg) {
  EngineData& d = *data_;
  // A "Y" without a count is one more line while lines are outstanding.
  const bool lineWithY = Field(msg, 10901, 8) == "Y" && !HasField(msg, 10029) && d.billList.Left() > 0;
  const ListCount::Step step = lineWithY ? ListCount::Step::kRecord : d.billList.Classify(msg);
  if (step == ListCount::Step::kStray) return -1;
  if (step == ListCount::Step::kRefused) {
    // A refused bill must not leave the account without its contracts.
    if (d.billBeforeContracts) StartContractLoad();
    return -1;
  }
  if (step == ListCount::Step::kHeader) {
    const int index = accountIndex_.load();
    const std::string answerDate = Field(msg, 10908, 9);
    std::string name, date;
    {
      std::lock_guard<std::mutex> g(identityLock_);
      billMarketKind_ = index;
      zjzh_ = userId_;
      name = zjzh_;
      // The bill goes to the file of its own date (the answer's), so a bill of another day
      // never lands in, or is appended to, the file named for the day the host set.
      if (IsDateText(answerDate)) {
        date = answerDate;
      } else if (billDateSet_) {
        date = billDate_;
      }
    }
    d.billFile.clear();
    d.billArchive.clear();
    d.billDate = date;
    const std::string folder = DataFolder();
    if (!folder.empty() && IsSafeNamePart(name)) {
      const std::string billDir = folder + "/Bill";
      MakeFolderIfMissing(billDir);
      d.billFile = BillFileName(billDir, index, name, date, false);
      d.billArchive = BillFileName(billDir, index, name, date, true);
      // Each answer writes its bill once: the file starts empty, and a bill already archived
      // complete is not written a second time.
      if (!date.empty() && FileExists(d.billArchive)) {
        d.billFile.clear();
      } else {
        CreateEmptyFile(d.billFile);
      }
    }
  } else {
    d.billList.Take();
    if (!d.billFile.empty()) AppendToFile(d.billFile, Cut(Field(msg, 10209, 4096), 1024), true);
  }
  if (!d.billList.Done()) return 0;
  ArchiveBill();
  if (d.billBeforeContracts) StartContractLoad();
  return 1;
}

void CTradeUserImpl::ArchiveBill() {
  EngineData& d = *data_;
  if (d.billFile.empty() || d.billDate.empty()) return;
  if (!FileExists(d.billFile) || FileExists(d.billArchive) || !BillDateIsPast(d.billDate, Today())) return;
  std::rename(d.billFile.c_str(), d.billArchive.c_str());  // a failed rename leaves the bill as it is
}

int CTradeUserImpl::HandleHtmlNotice(CTradeMsg& msg) {
  EngineData& d = *data_;
  const std::string folder = DataFolder();
  const std::string path = folder.empty() ? std::string() : folder + "/notice.html";
  switch (d.htmlNotice.Classify(msg)) {
    case ListCount::Step::kStray:
      return -1;
    case ListCount::Step::kRefused:
      return 1;
    case ListCount::Step::kHeader:
      if (!path.empty()) CreateEmptyFile(path);
      return ListResult(d.htmlNotice);
    case ListCount::Step::kRecord:
      d.htmlNotice.Take();
      if (!path.empty()) AppendToFile(path, Cut(Field(msg, 10209, 4096), 2559), false);
      break;
  }
  if (!d.htmlNotice.Done()) return 0;
  if (!path.empty()) {
    if (openFile_) {
      openFile_(path);
    } else {
      platform::ShellOpen(path);
    }
  }
  return 1;
}

int CTradeUserImpl::HandleTextNotice(CTradeMsg& msg) {
  EngineData& d = *data_;
  const std::string folder = FolderName();
  const std::string path = folder.empty() ? std::string() : MakeUserPaths(programDir_, folder).log + "/notice.log";
  switch (d.textNotice.Classify(msg)) {
    case ListCount::Step::kStray:
    case ListCount::Step::kRefused:
      return -1;
    case ListCount::Step::kHeader: {
      if (!path.empty()) CreateEmptyFile(path);
      const std::string user = UserId();
      const std::string id = Field(msg, 10503, 64);
      const std::string key = user + "-" + id;
      // Only plain names become keys: a value holding "=" or a line break would write another key.
      if (IsIniKeyPart(user) && IsIniKeyPart(key) &&
          platform::GetProfileInt(ConfigPath(), "GENERALTRADE", key, 1) == 1) {
        platform::EditProfile(ConfigPath(), [&](platform::IniFile& ini) {
          return ini.Set("GeNERALTRADE", user + "TradeRisk", "1") && ini.Set("GeNERALTRADE", key, "0");
        });
      }
      return ListResult(d.textNotice);
    }
    case ListCount::Step::kRecord:
      d.textNotice.Take();
      // One notice a line, so several notices stay apart in the file.
      if (!path.empty()) AppendToFile(path, Cut(Field(msg, 10502, 4096), 1024), true);
      break;
  }
  return ListResult(d.textNotice);
}

// ---------------------------------------------------------------- requests that read the stores

int CTradeUserImpl::Req12500(const KXTD_MaxPos& rec) {
  std::string contract(FieldText(rec.m_szContract));
  if (contract.find("HS300") != std::string::npos)
    while (!contract.empty() && contract.back() == ' ') contract.pop_back();
  if (contract.empty() || rec.m_dPrice == 0.0) return -1;
  EngineData& d = *data_;
  KXTD_Contract c{};
  const bool known = d.contracts.Find(contract, &c);
  const int index = accountIndex_.load();
  // Trade type 3, and trade type 0 on account index 0: the local books answer when they know
  // the contract's rates (trade type 0 asks the server otherwise).
  if (tradeType_.load() == 3 || (tradeType_.load() == 0 && index == 0)) {
    d.maxVolume.SetRequest(rec);
    if (books_->LocalMaxVolume(rec, tradeType_.load() == 3)) return 1;
  }
  std::string exchange = known ? std::to_string(c.m_nExchange) : std::string();
  if (index == 1) exchange = std::string(FieldText(rec.m_szExchange));
  const char hedge = rec.m_cHedge == '3' ? '3' : '1';
  const char* code = nullptr;
  if (index == 2 || tradeType_.load() == 2) {
    // These accounts order under a trading code: without one the request cannot be answered.
    code = known ? d.codes.CodeText(c.m_nExchange, hedge - '0') : nullptr;
    if (!code) return -1;
  }
  d.maxVolume.SetRequest(rec);
  auto m = NewRequest(12500);
  m->AddField(10035, d.contracts.CodeOf(contract).c_str());
  m->AddField(10030, exchange.c_str());
  m->AddField(10038, rec.m_cDirection == '3' ? "3" : "1");
  m->AddField(10036, hedge == '3' ? "3" : "1");
  m->AddField(10058, Fmt("%g", rec.m_dPrice).c_str());
  if (code) m->AddField(10040, code);
  return SendRequest(std::move(m));
}

int CTradeUserImpl::Req17600(const char* contract, int hedge) {
  const std::string host(HostText(contract, 128));
  KXTD_Contract c{};
  if (host.empty() || !data_->contracts.Find(host, &c)) return -1;
  const int h = hedge == 3 ? 3 : 1;
  if (data_->rates.HasMargin(host, h)) return 0;  // known already: nothing to ask
  auto m = NewRequest(17600);
  m->AddField(10035, data_->contracts.CodeOf(host).c_str());
  m->AddField(10030, c.m_nExchange);
  m->AddField(10431, "1");
  m->AddField(10036, h);
  return SendRequest(std::move(m));
}

int CTradeUserImpl::Req17700(const char* contract) {
  const std::string host(HostText(contract, 128));
  KXTD_Contract c{};
  if (host.empty() || !data_->contracts.Find(host, &c)) return -1;
  if (data_->rates.HasCommission(host)) return 0;
  auto m = NewRequest(17700);
  m->AddField(10035, data_->contracts.CodeOf(host).c_str());
  m->AddField(10030, c.m_nExchange);
  m->AddField(10431, "1");
  return SendRequest(std::move(m));
}
