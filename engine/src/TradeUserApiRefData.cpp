// The exported operations on contracts, trading codes, rates and the maximum volume. Each checks
// for its engine and its arguments, runs inside a guard so no exception leaves the library, and
// returns its neutral value otherwise.
#include <cstring>
#include <string>

#include "ApiGuard.h"
#include "SafeText.h"
#include "TradeUserImpl.h"
#include "UserFolders.h"
#include "kxtrade/TradeUserApi.h"

using kx::engine::CopyField;
using kx::engine::HostText;

using kx::engine::Guarded;

namespace {

// A contract name from the host: read within the widest field a contract name has.
std::string Name(const char* s) { return std::string(HostText(s, 128)); }

// The record of a contract the host names, through the host-name map.
bool Find(CTradeUserImpl* impl, const char* name, KXTD_Contract* c) {
  // Returns false when the engine or the name is null. The host's name is read for at most 128
  // bytes and then mapped by the contract store.
  return impl && name && impl->Data().contracts.Find(Name(name), c);
}

// Copies text into a caller's buffer of size bytes, cut to size - 1 on a character boundary.
void CopyOut(char* buf, int size, const std::string& text) {
  // Writes nothing for a null buffer or a size below 1.
  if (!buf || size < 1) return;
  CopyField(buf, static_cast<size_t>(size), text);
}

}  // namespace

// Gives 0 when there is no engine, as it does for an empty store.
int CTradeUserApi::GetContractNum() {
  return Guarded(0, [&] { return m_pImpl ? static_cast<int>(m_pImpl->Data().contracts.Count()) : 0; });
}

// A negative index leaves out untouched. Any other index is handed to the store's At.
void CTradeUserApi::GetContractInfo(int i, KXTD_Contract* out) {
  Guarded(0, [&] {
    if (m_pImpl && out && i >= 0) m_pImpl->Data().contracts.At(static_cast<size_t>(i), out);
    return 0;
  });
}

// The returned record's code is replaced by the name the host passed, so the caller sees its own
// spelling. Returns 1 when found; otherwise 0, with out untouched.
int CTradeUserApi::GetConInfoByCon(char* name, KXTD_Contract* out) {
  return Guarded(0, [&] {
    KXTD_Contract c{};
    if (!out || !Find(m_pImpl, name, &c)) return 0;
    CopyField(c.m_szCode, Name(name));
    *out = c;
    return 1;
  });
}

int CTradeUserApi::GetContractUnit(char* name) {
  return Guarded(0, [&] {
    KXTD_Contract c{};
    return Find(m_pImpl, name, &c) ? c.m_nUnit : 0;
  });
}

double CTradeUserApi::GetContractPriceMinUnit(char* name) {
  return Guarded(0.0, [&] {
    KXTD_Contract c{};
    return Find(m_pImpl, name, &c) ? c.m_dTick : 0.0;
  });
}

float CTradeUserApi::GetMinPrice(char* name) {
  return Guarded(0.0f, [&] {
    KXTD_Contract c{};
    return Find(m_pImpl, name, &c) ? kx::engine::MinPriceOf(c) : 0.0f;
  });
}

int CTradeUserApi::GetContractName(char* name, char* buf, int size) {
  return Guarded(0, [&] {
    KXTD_Contract c{};
    if (!buf || size < 1 || !Find(m_pImpl, name, &c)) return 0;
    CopyOut(buf, size, std::string(kx::engine::FieldText(c.m_szName)));
    return 1;
  });
}

// When a contract has this short name, buf gets the host name for that contract's code. Otherwise
// buf is set to an empty string.
void CTradeUserApi::GetContractID(char* shortName, char* buf, int size) {
  Guarded(0, [&] {
    if (!buf || size < 1) return 0;
    KXTD_Contract c{};
    if (m_pImpl && shortName && m_pImpl->Data().contracts.FindByShortName(Name(shortName), &c)) {
      CopyOut(buf, size, m_pImpl->Data().contracts.HostOf(kx::engine::FieldText(c.m_szCode)));
    } else {
      buf[0] = '\0';
    }
    return 0;
  });
}

// Rewrites name in place. At most size bytes are read, and HostOf's result is written back cut to
// size - 1 bytes.
void CTradeUserApi::GetKXContract(char* name, int size) {
  Guarded(0, [&] {
    if (!m_pImpl || !name || size < 1) return 0;
    const std::string host = m_pImpl->Data().contracts.HostOf(HostText(name, static_cast<size_t>(size)));
    CopyOut(name, size, host);
    return 0;
  });
}

// The code type is fixed at 1 here. GetCodeByExNo lets the caller choose it. The pointer comes
// from the engine's code table.
char* CTradeUserApi::GetCodeByContract(char* name) {
  return Guarded<char*>(nullptr, [&]() -> char* {
    KXTD_Contract c{};
    if (!Find(m_pImpl, name, &c)) return nullptr;
    return const_cast<char*>(m_pImpl->Data().codes.CodeText(c.m_nExchange, 1));
  });
}

char* CTradeUserApi::GetCodeByExNo(int exchange, int type) {
  return Guarded<char*>(nullptr, [&]() -> char* {
    return m_pImpl ? const_cast<char*>(m_pImpl->Data().codes.CodeText(exchange, type)) : nullptr;
  });
}

int CTradeUserApi::GetExchNoByContract(char* name) {
  return Guarded(-1, [&] {
    KXTD_Contract c{};
    return Find(m_pImpl, name, &c) ? c.m_nExchange : -1;
  });
}

int CTradeUserApi::GetMarketID(char* code) {
  return Guarded(-1, [&] {
    KXTD_Contract c{};
    return m_pImpl && code && m_pImpl->Data().contracts.FindByCode(Name(code), &c) ? c.m_nMarket : -1;
  });
}

int CTradeUserApi::IsOptionContract(char* name) {
  return Guarded(0, [&] {
    KXTD_Contract c{};
    return Find(m_pImpl, name, &c) && c.m_nKind == 2 ? 1 : 0;
  });
}

int CTradeUserApi::IsArbiContract(char* name) {
  return Guarded(0, [&] {
    KXTD_Contract c{};
    return Find(m_pImpl, name, &c) && c.m_nKind == 3 ? 1 : 0;
  });
}

int CTradeUserApi::IsTrade(int market) {
  return Guarded(0, [&] {
    // Markets 0 to 5 and 47 always give 0. Any other market gives 1 only when a loaded contract
    // has that market.
    if ((market >= 0 && market <= 5) || market == 47 || !m_pImpl) return 0;
    return m_pImpl->Data().contracts.HasMarket(market) ? 1 : 0;
  });
}

// Values below -1 give 0. For example, -1 reaches IsTrade, which asks the contracts for market -1.
// A market that is not trading is then 1 only if it is one of the listed numbers.
int CTradeUserApi::IsWpByMarket(int market) {
  if (market < -1) return 0;
  if (IsTrade(market)) return 1;
  switch (market) {
    case 6: case 7: case 17: case 40: case 57: case 60: case 61:
      return 1;
    default:
      return 0;
  }
}

int CTradeUserApi::IsWpContract(char* name, int market) {
  // Any market other than -1 decides the answer alone, and name is not read.
  if (market != -1) return IsWpByMarket(market);
  return Guarded(0, [&] {
    KXTD_Contract c{};
    return Find(m_pImpl, name, &c) ? 1 : 0;
  });
}

double CTradeUserApi::ChangeToGPrice(char* name, double p) {
  // When the contract is unknown, or the guard catches an exception, the price comes back
  // unchanged.
  return Guarded(p, [&] {
    KXTD_Contract c{};
    return Find(m_pImpl, name, &c) ? kx::engine::ToFractionalPrice(c, p) : p;
  });
}

double CTradeUserApi::GPriceChange(char* name, double p, int extra) {
  return Guarded(p, [&] {
    KXTD_Contract c{};
    return Find(m_pImpl, name, &c) ? kx::engine::FromFractionalPrice(c, p, extra) : p;
  });
}

void CTradeUserApi::GetChangeCurrency(char* name, double& rate) {
  // rate is always assigned, and it is 1.0 when the contract is unknown.
  rate = Guarded(1.0, [&] {
    KXTD_Contract c{};
    return Find(m_pImpl, name, &c) ? c.m_dRate : 1.0;
  });
}

void CTradeUserApi::GetBZEnName(char* name, char* buf) {
  Guarded(0, [&] {
    if (!buf) return 0;
    KXTD_Contract c{};
    KXTD_Rate r{};
    if (Find(m_pImpl, name, &c) && m_pImpl->Data().rates.Currency(c.m_nCurrency, &r)) {
      // Writes at most 9 bytes, terminator included. When the contract or its currency is unknown,
      // buf gets an empty string instead.
      CopyField(buf, 9, kx::engine::FieldText(r.m_szEnName));
    } else {
      buf[0] = '\0';
    }
    return 0;
  });
}

KXTD_Margin* CTradeUserApi::GetMargin(char* name, int hedge) {
  return Guarded<KXTD_Margin*>(nullptr, [&]() -> KXTD_Margin* {
    // The result points into the engine's rate store, or is null when nothing matches.
    return m_pImpl && name ? m_pImpl->Data().rates.Margin(Name(name), hedge) : nullptr;
  });
}

KXTD_Commission* CTradeUserApi::GetCommission(char* name) {
  return Guarded<KXTD_Commission*>(nullptr, [&]() -> KXTD_Commission* {
    return m_pImpl && name ? m_pImpl->Data().rates.Commission(Name(name)) : nullptr;
  });
}

// out is written only on success, and -1 leaves it untouched.
int CTradeUserApi::GetRate(KXTD_Rate* out, int currency) {
  return Guarded(-1, [&] {
    KXTD_Rate r{};
    if (!m_pImpl || !out || !m_pImpl->Data().rates.Currency(currency, &r)) return -1;
    *out = r;
    return 0;
  });
}

int CTradeUserApi::GetSharCodeNum() {
  // Unlike GetContractNum, this gives -1, not 0, when there is no engine.
  return Guarded(-1, [&] { return m_pImpl ? static_cast<int>(m_pImpl->Data().codes.Count()) : -1; });
}

int CTradeUserApi::GetSharCode(KXTD_Code* out, int i) {
  return Guarded(-1, [&] {
    if (!m_pImpl || !out || i < 0) return -1;
    return m_pImpl->Data().codes.At(static_cast<size_t>(i), out) ? 0 : -1;
  });
}

int CTradeUserApi::Req_12500(KXTD_MaxPos* rec) {
  return Guarded(-1, [&] {
    if (!m_pImpl || !rec) return -1;
    // The engine works on a copy of the host's record.
    const KXTD_MaxPos copy = *rec;
    return m_pImpl->Req12500(copy);
  });
}

// The name and price arguments are ignored. out gets the last record the max-volume store holds.
int CTradeUserApi::GetMaxPosInfo(KXTD_MaxPos* out, char*, double) {
  return Guarded(-1, [&] {
    if (!m_pImpl || !out) return -1;
    *out = m_pImpl->Data().maxVolume.Last();
    return 0;
  });
}

int CTradeUserApi::Req_17600(char* name, int hedge) {
  return Guarded(-1, [&] { return m_pImpl ? m_pImpl->Req17600(name, hedge) : -1; });
}

int CTradeUserApi::Req_17700(char* name) {
  return Guarded(-1, [&] { return m_pImpl ? m_pImpl->Req17700(name) : -1; });
}
