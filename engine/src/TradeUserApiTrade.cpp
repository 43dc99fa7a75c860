// The exported operations of the trading side: orders, positions, fills, funds and bank. Each
// checks for its engine and returns its neutral value otherwise; no exception leaves.
#include <cstring>

#include "ApiGuard.h"
#include "SafeText.h"
#include "TradeBooks.h"
#include "TradeUserImpl.h"
#include "UserFolders.h"
#include "kxtrade/TradeUserApi.h"

using kx::engine::FieldText;
using kx::engine::HostText;

using kx::engine::Guarded;
using kx::engine::GuardedVoid;

namespace {

// Maps the request's numeric codes to the key's characters: a direction or hedge of 2 becomes '3'
// and any other value becomes '1'. For example, m_nDirection 2 and m_nHedge 1 give the key
// (contract, '3', '1').
std::string PositionKeyOf(const KXTD_ReqPosition& r) {
  return kx::engine::PositionKey(FieldText(r.m_szContract), r.m_nDirection == 2 ? '3' : '1', r.m_nHedge == 2 ? '3' : '1');
}

}  // namespace

// ---------------------------------------------------------------- orders

int CTradeUserApi::TradeOrder(KXTD_Order* o) {
  return Guarded(0, [&] {
    if (!m_pImpl || !o) return 0;
    // The books get a const local copy, so nothing they do writes back into the host's order.
    const KXTD_Order copy = *o;
    return m_pImpl->Books().TradeOrder(copy);
  });
}

int CTradeUserApi::WithdrawOrder(KXTD_Order* o) {
  return Guarded(0, [&] {
    if (!m_pImpl || !o) return 0;
    const KXTD_Order copy = *o;
    return m_pImpl->Books().WithdrawOrder(copy);
  });
}

// The id text is read through HostText with a bound of 25, and key is passed to the books
// unchanged.
int CTradeUserApi::CancelOrderByID(char* id, int key) {
  return Guarded(0, [&] {
    if (!m_pImpl || !id) return 0;
    return m_pImpl->Books().CancelOrderByID(HostText(id, 25), key);
  });
}

int CTradeUserApi::GetOrderNum() {
  return Guarded(0, [&] { return m_pImpl ? m_pImpl->Books().Orders().Count() : 0; });
}

// The index goes on as given, and the store's At decides what an index outside 0..Count()-1 does.
void CTradeUserApi::GetOrderInfo(int i, KXTD_Order* out) {
  GuardedVoid([&] {
    if (m_pImpl && out) m_pImpl->Books().Orders().At(i, out);
  });
}

// The key picks which id of o is matched: 0 is the local number, 1 the order number and 2 the
// exchange number. Any other key returns 0 and leaves o untouched. On a hit the whole stored order
// overwrites o, and the call returns 1.
int CTradeUserApi::GetOrder(KXTD_Order& o, int key) {
  return Guarded(0, [&] {
    if (!m_pImpl || key < 0 || key > 2) return 0;
    const std::string_view id = key == 0 ? FieldText(o.m_szLocalNo) : key == 1 ? FieldText(o.m_szOrderNo)
                                                                              : FieldText(o.m_szExchangeNo);
    // The cast relies on the store's Key values following the same 0..2 order as the key argument.
    const auto found = m_pImpl->Books().Orders().Find(static_cast<kx::engine::OrderStore::Key>(key), id);
    if (!found) return 0;
    o = *found;
    return 1;
  });
}

// The contract is bounded by its own array size, and false asks for plain orders; ListArbiOrder
// passes an empty contract and true.
void CTradeUserApi::ListOrder(HWND& list, int filter, CString& contract) {
  GuardedVoid([&] {
    if (m_pImpl) m_pImpl->Books().ListOrders(list, filter, HostText(contract.m_text, sizeof contract.m_text), false);
  });
}

void CTradeUserApi::ListArbiOrder(HWND& list, int filter) {
  GuardedVoid([&] {
    if (m_pImpl) m_pImpl->Books().ListOrders(list, filter, {}, true);
  });
}

void CTradeUserApi::AddOrder(KXTD_Order* o) {
  GuardedVoid([&] {
    if (m_pImpl && o) m_pImpl->Books().AddOrder(*o);
  });
}

// ---------------------------------------------------------------- positions

int CTradeUserApi::GetPositionNum() {
  return Guarded(0, [&] { return m_pImpl ? m_pImpl->Books().Positions().Count() : 0; });
}

void CTradeUserApi::GetPositionAtIndex(int i, KXTD_Position* out) {
  GuardedVoid([&] {
    if (m_pImpl && out) m_pImpl->Books().Positions().At(i, out);
  });
}

// out is zeroed first, so a miss still yields a clean record. The account is filled with the user
// id, cut to 31 characters, whether or not the position was found.
int CTradeUserApi::GetPosition(KXTD_ReqPosition* req, KXTD_Position* out) {
  return Guarded(0, [&] {
    if (!m_pImpl || !req || !out) return 0;
    std::memset(out, 0, sizeof *out);
    const int found = m_pImpl->Books().Positions().Get(PositionKeyOf(*req), out) ? 1 : 0;
    kx::engine::CopyField(out->m_szAccount, kx::engine::Cut(m_pImpl->UserId(), 31));
    return found;
  });
}

// Works as GetPosition does, but reads from the store's snapshot instead of its live entry.
int CTradeUserApi::GetPositionFml(KXTD_ReqPosition* req, KXTD_Position* out) {
  return Guarded(0, [&] {
    if (!m_pImpl || !req || !out) return 0;
    std::memset(out, 0, sizeof *out);
    const int found = m_pImpl->Books().Positions().GetSnapshot(PositionKeyOf(*req), out) ? 1 : 0;
    kx::engine::CopyField(out->m_szAccount, kx::engine::Cut(m_pImpl->UserId(), 31));
    return found;
  });
}

int CTradeUserApi::GetStockOpiVol(const char* contract, int exchange) {
  return Guarded(0, [&] {
    if (!m_pImpl || !contract) return 0;
    return m_pImpl->Books().Positions().StockOpiVol(HostText(contract, 81), exchange);
  });
}

// -1.0 rather than 0 marks a missing engine or contract, since 0 can be a real margin.
double CTradeUserApi::GetOpiMargin(char* contract, char direction, char hedge) {
  return Guarded(-1.0, [&] {
    if (!m_pImpl || !contract) return -1.0;
    return m_pImpl->Books().PositionMargin(HostText(contract, 81), direction, hedge);
  });
}

// Unlike PositionKeyOf, the character codes here are mapped: '1' stays '1' and any other character
// becomes '3'. For example, direction '2' and hedge '1' give the key (contract, '3', '1').
void CTradeUserApi::GetFloatingValue(char* contract, char direction, char hedge, KXTD_FloatingValue* out) {
  GuardedVoid([&] {
    if (!m_pImpl || !contract || !out) return;
    m_pImpl->Books().Positions().Floating(
        kx::engine::PositionKey(HostText(contract, 81), direction == '1' ? '1' : '3', hedge == '1' ? '1' : '3'), out);
  });
}

int CTradeUserApi::UpdateContractPrice(char* contract, double price, int kind) {
  return Guarded(-1, [&] {
    if (!m_pImpl || !contract) return -1;
    return m_pImpl->Books().UpdateContractPrice(HostText(contract, 80), price, kind);
  });
}

int CTradeUserApi::GetContractPriceInfo(char* contract, KXTD_ContractPrice* out) {
  return Guarded(0, [&] {
    if (!m_pImpl || !contract || !out) return 0;
    return m_pImpl->Books().Prices().Get(HostText(contract, 80), out) ? 1 : 0;
  });
}

// Both outputs are reset before the guard, so every path that returns 0 leaves them at 0.0f. The
// limits pair holds rise first and fall second, and each is narrowed to float.
int CTradeUserApi::GetRiseFallLimit(char* contract, float& rise, float& fall) {
  rise = fall = 0.0f;
  return Guarded(0, [&] {
    if (!m_pImpl || !contract) return 0;
    const auto limits = m_pImpl->Books().Prices().Limits(HostText(contract, 80));
    if (!limits) return 0;
    rise = static_cast<float>(limits->first);
    fall = static_cast<float>(limits->second);
    return 1;
  });
}

// The char argument is ignored; the contract and kind go on to RequestLimits with true.
int CTradeUserApi::Req_13400(char* contract, char, int kind) {
  return Guarded(-1, [&] {
    if (!m_pImpl || !contract) return -1;
    return m_pImpl->Books().RequestLimits(HostText(contract, 80), kind, true);
  });
}

void CTradeUserApi::GetTodayLimit() {
  GuardedVoid([&] {
    if (m_pImpl) m_pImpl->Books().TodayLimits();
  });
}

// ---------------------------------------------------------------- combined positions

KXTD_Position* CTradeUserApi::GetArbiTradeSinglePosition(char* contract, int direction, int hedge, char* name) {
  // Here any nonzero direction becomes '3' and zero becomes '1', while a hedge of 1 becomes '1'
  // and any other value '3'. A miss returns nullptr, and only a hit allocates.
  return Guarded(static_cast<KXTD_Position*>(nullptr), [&]() -> KXTD_Position* {
    if (!m_pImpl || !contract || !name) return nullptr;
    KXTD_Position found{};
    if (!m_pImpl->Books().Combined().FindSingle(HostText(contract, 81), direction != 0 ? '3' : '1',
                                                hedge == 1 ? '1' : '3', HostText(name, 128), &found))
      return nullptr;
    // The caller owns the copy (and deletes it).
    return new KXTD_Position(found);
  });
}

void CTradeUserApi::ListArbiOPI(HWND& list) {
  GuardedVoid([&] {
    if (m_pImpl) m_pImpl->Books().ListCombined(list);
  });
}

// Each leg is written into at most 64 bytes. When the name does not split, both outputs receive
// empty text.
void CTradeUserApi::DivideCombinName(char* name, char* first, char* second) {
  GuardedVoid([&] {
    if (!m_pImpl || !name || !first || !second) return;
    const auto legs = kx::engine::SplitCombination(HostText(name, 256));
    kx::engine::CopyField(first, 64, legs ? std::string_view(legs->first) : std::string_view());
    kx::engine::CopyField(second, 64, legs ? std::string_view(legs->second) : std::string_view());
  });
}

// ---------------------------------------------------------------- fills

int CTradeUserApi::GetMatchNum() {
  // Without an engine this count gives -1, where the other counts give 0.
  return Guarded(-1, [&] { return m_pImpl ? m_pImpl->Books().Fills().Count() : -1; });
}

// Success returns 0 and failure -1, unlike the 1/0 getters. The fill goes into a local first, so
// out is only written once the index was found.
int CTradeUserApi::GetMatchInfo(KXTD_Match* out, int i) {
  return Guarded(-1, [&] {
    if (!m_pImpl || !out) return -1;
    KXTD_Match m{};
    if (!m_pImpl->Books().Fills().At(i, &m)) return -1;
    std::memset(out, 0, sizeof *out);
    *out = m;
    // Copies carry neither the account, the request id nor the fill kind of a push.
    std::memset(out->m_szAccount, 0, sizeof out->m_szAccount);
    std::memset(out->m_szRequestId, 0, sizeof out->m_szRequestId);
    // '0' is the fill kind every copied fill carries.
    out->m_cFillKind = '0';
    return 0;
  });
}

// ---------------------------------------------------------------- funds and bank

void CTradeUserApi::GetMoneyInfo(KXTD_Money* out) {
  // The books' whole funds record replaces out in one assignment.
  GuardedVoid([&] {
    if (!m_pImpl || !out) return;
    *out = m_pImpl->Books().Funds().Get();
  });
}

int CTradeUserApi::GetBankAccountNum() {
  return Guarded(0, [&] { return m_pImpl ? m_pImpl->Books().Bank().AccountCount() : 0; });
}

void CTradeUserApi::GetBankAccountInfo(int i, KXTD_BankAccount* out) {
  GuardedVoid([&] {
    if (m_pImpl && out) m_pImpl->Books().Bank().AccountAt(i, out);
  });
}

// The bank code is bounded to 13 characters, and 0.0f covers both a missing engine and a null
// code.
float CTradeUserApi::GetBankMoney(char* bankCode) {
  return Guarded(0.0f, [&] {
    if (!m_pImpl || !bankCode) return 0.0f;
    return m_pImpl->Books().Bank().Balance(HostText(bankCode, 13));
  });
}

int CTradeUserApi::GetBankRecordNum() {
  return Guarded(0, [&] { return m_pImpl ? m_pImpl->Books().Bank().RecordCount() : 0; });
}

void CTradeUserApi::GetBankRecordInfo(int i, KXTD_BankRecord* out) {
  GuardedVoid([&] {
    if (m_pImpl && out) m_pImpl->Books().Bank().RecordAt(i, out);
  });
}
