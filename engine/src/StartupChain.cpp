// The logon answer and the start-up chain it begins: bill (when due), contracts, trading codes,
// then the account queries.
#include <cstdlib>
#include <cstring>

#include "DataTexts.h"
#include "EngineTexts.h"
#include "SafeText.h"
#include "TradeBooks.h"
#include "TradeUserImpl.h"
#include "UserFiles.h"
#include "platform/IniFile.h"

using namespace kx::engine;

namespace {
bool StartsWith(const std::string& s, char c) { return !s.empty() && s[0] == c; }
}  // namespace

// The answer is taken only with 10901 "Y": any other value returns -1 before anything is posted,
// stored or sent.
int CTradeUserImpl::HandleLogon(CTradeMsg& msg) {
  if (Field(msg, 10901, 8) != "Y") return -1;
  const int type = ToInt(Field(msg, 11002, 16));
  const std::string account = Field(msg, 10001, 64);
  auto* text = new char[255];
  // snprintf cuts the event text to 254 bytes, so a long account name cannot overrun the 255-byte
  // buffer handed to PostEvent.
  std::snprintf(text, 255, type == 4 ? text::kLoginRefusedMulti : text::kLoginSucceeded, account.c_str());
  PostEvent(10, text, 0);
  // Trade type 4 is a one-to-many account this engine does not serve: nothing starts (and no
  // order list will come to release held orders).
  if (type == 4) {
    books_->ReleaseHeld();
    return 1;
  }
  tradeType_.store(type);
  // ExtendHold only restarts an order hold that is already running, giving the server's order list
  // a full kListWaitMs from this logon.
  books_->ExtendHold();
  books_->OnLogon();
  EngineData& d = *data_;
  // Trade type 3 keeps whatever mode its fund parameters set; every other type is put back to mode
  // 4 at each logon.
  if (type != 3) d.rates.SetCalcMode(4);
  const int bank = ToInt(Field(msg, 10083, 16));
  // Only bank codes 1002, 1006, 1008 and 1009 turn the bank option on; any other code, or none,
  // turns it off.
  d.bankOption.store(bank == 1002 || bank == 1006 || bank == 1008 || bank == 1009 ? 1 : 0);
  {
    std::lock_guard<std::mutex> g(d.connectionLock);
    d.connectionId = Field(msg, 16003, 128);
  }
  if (HasField(msg, 10473)) {
    const int mode = ToInt(Field(msg, 10473, 16));
    d.floatingProfitMode.store(mode);
    LogFloatingProfitMode(mode);
  }
  // These flags are cleared so that a second logon starts the chain afresh: the switch below sets
  // them again only on the path it takes.
  d.codeRetried = false;
  d.contractLoadDue = false;
  d.billBeforeContracts = false;
  if (Field(msg, 10501, 8) == "1") SendRequest(NewRequest(18115));
  const int index = accountIndex_.load();
  if (index == 0) {
    // 10531 decides when present; without it, trade type 3 queries options (1) and every other
    // type does not (0).
    d.optionQueryFlag.store(HasField(msg, 10531) ? ToInt(Field(msg, 10531, 16)) : (type == 3 ? 1 : 0));
    if (type == 3 || StartsWith(Field(msg, 10478, 8), '1')) {
      const std::string folder = DataFolder();
      // 18109 is sent unless CFMMC.dat in the data folder records a showing today; with no data
      // folder it is always sent.
      if (!folder.empty() && CfmmcShownToday(folder + "/CFMMC.dat", Today())) {
        cfmmcShown_.store(1);
      } else {
        cfmmcShown_.store(0);
        SendRequest(NewRequest(18109));
      }
    }
  }
  switch (type) {
    case 0:
    case 1:
    case 6:
      // For types 0, 1 and 6 the bill comes first only when 10010 starts with "2" and 10011 with
      // "0"; otherwise contracts load at once.
      if (StartsWith(Field(msg, 10010, 8), '2') && StartsWith(Field(msg, 10011, 8), '0')) {
        RequestStartupBill();
      } else {
        StartContractLoad();
      }
      break;
    case 3:
      // Type 3 starts no contract load here. It stores the option query count read later by
      // ContinueAfterCodes and sends 18011.
      d.optionQueryCount.store(ToInt(Field(msg, 16499, 16)));
      SendRequest(NewRequest(18011));
      break;
    case 201: {
      const std::string flag = Field(msg, 10317, 8);
      const std::string from = Field(msg, 10319, 10), to = Field(msg, 10320, 10);
      // Type 201 fetches the bill only when 10317 starts with "1" and the range end 10320 is set
      // and differs from its start 10319.
      if (StartsWith(flag, '1') && !to.empty() && to != from) {
        RequestStartupBill();
      } else {
        StartContractLoad();
      }
      break;
    }
    default:
      if (index == 2 && StartsWith(Field(msg, 10472, 8), '0')) {
        d.contractLoadDue = true;  // runs once the password-change answer arrives
      } else {
        StartContractLoad();
      }
  }
  if (index == 2) SendRequest(NewRequest(18023));
  // fetch_add returns the earlier count, so 18015 goes out only for the first logon answer
  // counted, and only for index 0 or for index 1 with trade type 3.
  if (logonAnswers_.fetch_add(1) == 0 && (index == 0 || (index == 1 && type == 3)))
    SendRequest(NewRequest(18015));
  return 1;
}

void CTradeUserImpl::LogFloatingProfitMode(int mode) {
  static const char* const kTexts[] = {text::kFloatMode1, text::kFloatMode2, text::kFloatMode3, text::kFloatMode4};
  // Modes 1 to 4 pick the matching text; any other mode is not logged.
  if (mode >= 1 && mode <= 4) log_.LogFile(kTempLog, kTexts[mode - 1]);
}

void CTradeUserImpl::RequestStartupBill() {
  data_->billBeforeContracts = true;
  const std::string today = Today();
  // With automatic confirmation the day's bill is confirmed instead of fetched; its answer
  // continues the chain the same way.
  if (platform::GetProfileInt(ConfigPath(), "GENERALTRADE", "AUTOBILL", 0) == 1) {
    // With automatic confirmation today is passed as both ends of the range.
    Req13300(today.c_str(), today.c_str(), 0);
  } else {
    Req13200(today.c_str(), 0);
  }
}

// The list counter and the received set are emptied first, so a list cut short by an earlier logon
// is not counted into the new one.
void CTradeUserImpl::StartContractLoad() {
  EngineData& d = *data_;
  d.billBeforeContracts = false;
  d.contractLoadDue = false;
  d.contractList.Reset();
  d.receivedContracts.clear();
  const std::string folder = DataFolder();
  std::vector<KXTD_Contract> saved;
  // An empty list is never taken from the file: the server is asked again.
  const bool current =
      !folder.empty() && LoadContractFile(folder + "/Contract.dat", Today(), &saved) && !saved.empty();
  // Index 1 never asks the server for contracts: the store takes whatever the file gave, which may
  // be nothing. It then goes straight on to the trading codes (12700).
  if (current || accountIndex_.load() == 1) {
    // The day's list is on disk already: the server is not asked again.
    d.contracts.Replace(Today(), saved, clock_.Local().year);
    d.codeList.Reset();
    SendRequest(NewRequest(12700));
    return;
  }
  SendRequest(NewRequest(13500));
}

// Type 3 sends 18181 and 18183 with empty contract, exchange and hedge fields, but only when
// option queries are on and the count is above 0. It then asks positions before funds. The other
// types ask funds first and reset the fund mode to 4. Every type then asks 11400 and 11200, and
// only index 0 asks 13000.
void CTradeUserImpl::ContinueAfterCodes() {
  EngineData& d = *data_;
  if (tradeType_.load() == 3) {
    if (d.optionQueryFlag.load() == 1 && d.optionQueryCount.load() > 0) {
      for (int type : {18181, 18183}) {
        auto m = NewRequest(type);
        m->AddField(10035, "");
        m->AddField(10030, "");
        m->AddField(10036, "");
        SendRequest(std::move(m));
      }
    }
    auto m = NewRequest(18155);
    m->m_nAccountIndex = 0;
    SendRequest(std::move(m));
    Refresh(11300);
    Refresh(11500);
  } else {
    Refresh(11500);
    Refresh(11300);
    d.rates.SetCalcMode(4);
  }
  Refresh(11400);
  Refresh(11200);
  if (accountIndex_.load() == 0) Refresh(13000);
}
