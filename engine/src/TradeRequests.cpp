// The engine's identity, bill settings and the requests the host asks for by name.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "SafeText.h"
#include "TradeBooks.h"
#include "TradeUserImpl.h"
#include "UserFolders.h"
#include "cipher/EngineCipher.h"

using namespace kx::engine;

// ---------------------------------------------------------------- identity and bills

std::string CTradeUserImpl::UserId() {
  // Returns a copy taken under identityLock_, so the caller keeps a snapshot that later writes
  // made under the same lock cannot change while it is in use.
  std::lock_guard<std::mutex> g(identityLock_);
  return userId_;
}

std::string CTradeUserImpl::FolderName() {
  std::lock_guard<std::mutex> g(identityLock_);
  return folderName_;
}

// Takes its own snapshot through UserId before enciphering. An empty user or a null buffer returns
// 0 without writing to out, and cap is the room given by the exported wrapper (33 bytes).
int CTradeUserImpl::EncryptUserName(char* out, size_t cap) {
  const std::string user = UserId();
  if (user.empty() || !out) return 0;
  return kx::cipher::EncipherUserName(cipher_, user.c_str(), out, cap);
}

// The host's text is read for at most 16 bytes. A date that fails IsDateText leaves both billDate_
// and billDateSet_ as they were, so a bad call never clears an earlier good date.
void CTradeUserImpl::SetDate(const char* date) {
  const std::string_view d = HostText(date, 16);
  if (!IsDateText(d)) return;  // only dates of 6 or 8 digits ever name a bill file
  std::lock_guard<std::mutex> g(identityLock_);
  billDate_ = std::string(d);
  billDateSet_ = true;
}

// A name that IsSafeNamePart rejects is dropped silently, and the previous zjzh_ stays.
void CTradeUserImpl::SetZjzh(const char* name) {
  const std::string_view n = HostText(name, CTradeMsg::kTextSize);
  if (!IsSafeNamePart(n)) return;
  std::lock_guard<std::mutex> g(identityLock_);
  zjzh_ = std::string(n);
}

// The flag, the date and the market kind are read under one lock, so all three come from the same
// moment. out must not be null; the exported wrapper checks this.
void CTradeUserImpl::GetBillInfo(KXTD_BillInfo* out) {
  std::lock_guard<std::mutex> g(identityLock_);
  out->m_nDateSet = billDateSet_ ? 1 : 0;
  CopyField(out->m_szDate, billDate_);
  out->m_nMarketKind = billMarketKind_;
}

// Pads the year, month and day of the injected clock to 4, 2 and 2 digits, which gives the
// eight-digit form the date fields use.
std::string CTradeUserImpl::Today() const {
  const platform::LocalTime t = clock_.Local();
  return Fmt("%04d%02d%02d", t.year, t.month, t.day);
}

// ---------------------------------------------------------------- requests

int CTradeUserImpl::Req12400(int which, const char* oldPw, const char* newPw) {
  // When which is 0, the request is 12400 and the new value, cut to 31 bytes, is recorded as
  // pending under identityLock_ before sending. Any other value sends 16500 and adds tag 10002
  // with the old value first. Both forms carry the old value in 10275 and the new value in 10094.
  const std::string_view o = HostText(oldPw, CTradeMsg::kTextSize), n = HostText(newPw, CTradeMsg::kTextSize);
  auto m = NewRequest(which == 0 ? 12400 : 16500);
  if (which != 0) m->AddField(10002, std::string(o).c_str());
  m->AddField(10275, std::string(o).c_str());
  m->AddField(10094, std::string(n).c_str());
  if (which == 0) {
    std::lock_guard<std::mutex> g(identityLock_);
    pendingPassword_ = std::string(Cut(n, 31));
    passwordPending_ = true;
  }
  return SendRequest(std::move(m));
}

int CTradeUserImpl::Req13100(const KXTD_BankRecord& rec, const char* text, int value, const char* fundPw) {
  // The 18013 form is chosen only when trade type is 3 and the transfer type field is exactly "5".
  // Every other case sends 13100.
  const bool asBalance = tradeType_.load() == 3 && FieldText(rec.m_szTransferType) == "5";
  auto m = NewRequest(asBalance ? 18013 : 13100);
  m->AddField(10002, std::string(HostText(fundPw, CTradeMsg::kTextSize)).c_str());
  m->AddField(10236, std::string(FieldText(rec.m_szBankCode)).c_str());
  m->AddField(10237, std::string(FieldText(rec.m_sz10237)).c_str());
  m->AddField(10235, std::string(FieldText(rec.m_szTransferType)).c_str());
  m->AddField(10233, std::string(HostText(text, CTradeMsg::kTextSize)).c_str());
  // value is sent only under trade type 3. The trade type is loaded again here, not taken from the
  // asBalance test, so it applies to both request forms.
  if (tradeType_.load() == 3) m->AddField(10013, value);
  // The amount always has two decimals: 12.5 is sent as "12.50".
  m->AddField(10234, Fmt("%.02f", rec.m_dAmount).c_str());
  return SendRequest(std::move(m));
}

int CTradeUserImpl::Req13200(const char* date, int flag) {
  auto m = NewRequest(13200);
  // A flag of 0 maps to "1", and any other flag maps to "2".
  m->AddField(10210, flag == 0 ? "1" : "2");
  m->AddField(10012, std::string(HostText(date, CTradeMsg::kTextSize)).c_str());
  return SendRequest(std::move(m));
}

int CTradeUserImpl::Req13300(const char* from, const char* to, int automatic) {
  auto m = NewRequest(13300);
  m->AddField(10241, std::string(HostText(from, CTradeMsg::kTextSize)).c_str());
  m->AddField(10242, std::string(HostText(to, CTradeMsg::kTextSize)).c_str());
  // Only automatic == 1 adds the Auto marker. Any other value sends the plain range.
  if (automatic == 1) m->AddField(10908, "Auto");
  return SendRequest(std::move(m));
}

int CTradeUserImpl::Req18177() { return SendRequest(NewRequest(18177)); }

// Each case builds one list request, adding today's date where the request carries one.
// 13000/40041 and 16100/40045 are aliases. An unknown type returns -1 without sending anything.
int CTradeUserImpl::Refresh(int type) {
  const std::string today = Today();
  switch (type) {
    case 11200: {
      auto m = NewRequest(11200);
      m->AddField(10908, "First");
      m->AddField(10533, "1");
      m->AddField(10330, "0");
      // Under trade type 2 the order list is asked without a date.
      if (tradeType_.load() != 2) m->AddField(10012, today.c_str());
      return SendRequest(std::move(m));
    }
    case 11300: {
      auto m = NewRequest(11300);
      // fetch_add returns the previous count, so the first call sends "1-0", the second "2-0", and
      // so on.
      m->AddField(10908, Fmt("%d-%d", positionQueries_.fetch_add(1) + 1, 0).c_str());
      m->AddField(10330, "0");
      m->AddField(10012, today.c_str());
      const int r = SendRequest(std::move(m));
      // Every position request is followed by an 18997 request. Its result is ignored, and the
      // caller gets r from the position send.
      Refresh(18997);
      return r;
    }
    case 11400: {
      auto m = NewRequest(11400);
      m->AddField(10049, today.c_str());
      m->AddField(10050, today.c_str());
      // Held orders wait for this list from when it is asked, not from the logon answer.
      books_->ExtendHold();
      return SendRequest(std::move(m));
    }
    case 11500: {
      auto m = NewRequest(11500);
      // The field is "3" only when trade type is 2 and the account index is not 1; otherwise it is
      // "0".
      m->AddField(10330, tradeType_.load() == 2 && accountIndex_.load() != 1 ? "3" : "0");
      m->AddField(10049, today.c_str());
      m->AddField(10050, today.c_str());
      return SendRequest(std::move(m));
    }
    case 13000:
    case 40041: {
      auto m = NewRequest(13000);
      m->AddField(20003, UserId().c_str());
      return SendRequest(std::move(m));
    }
    case 16100:
    case 40045:
      return SendRequest(NewRequest(16100));
    case 18997: {
      auto m = NewRequest(18997);
      m->AddField(10908, "OPILISTKX");
      return SendRequest(std::move(m));
    }
    default:
      return -1;
  }
}
