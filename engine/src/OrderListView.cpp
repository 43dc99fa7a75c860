/*
 * Fills a host list view with order rows. ListShows decides which orders a filter and contract
 * keep, and StatusText and OrderColumns turn each kept order into its column texts.
 * TradeBooks::ListOrders builds every row from a snapshot of the order store, then appends them
 * all inside one ListView::With call. Each row carries the raw bytes of its KXTD_Order as item
 * data next to the column texts.
 */
#include "OrderListView.h"

#include <cstdio>

#include "OrderStore.h"
#include "SafeText.h"
#include "TradeBooks.h"
#include "TradeTexts.h"
#include "platform/ListView.h"

namespace kx::engine {

// Status codes without a case, such as 15 and 16, show the unknown text.
const char* StatusText(const KXTD_Order& o) {
  switch (o.m_nStatus) {
    case kStFilled: return ttext::kStatusFilled;
    case kStPartFilled: return ttext::kStatusPartFilled;
    case kStPartSuspended: return ttext::kStatusPartSuspended;
    // The exchange number decides the text: a resting order without an exchange number yet still
    // reads as submitted.
    case kStResting: return o.m_szExchangeNo[0] ? ttext::kStatusResting : ttext::kStatusSubmitted;
    case kStSuspended: return ttext::kStatusSuspended;
    case kStCancelled: return ttext::kStatusCancelled;
    case kStSubmitted: return ttext::kStatusSubmitted;
    case kStRefused: return ttext::kStatusRefused;
    case kStPartCancelled: return ttext::kStatusPartCancelled;
    case kStWithdrawRequested: return ttext::kStatusWithdrawRequested;
    case kStWithdrawSent: return ttext::kStatusWithdrawSent;
    case kStSent: return ttext::kStatusSent;
    case kStWithdrawWaiting: return ttext::kStatusWithdrawWaiting;
    default: return ttext::kStatusUnknown;
  }
}

// Example with filter 1: status 6 with 0 remaining is hidden, while status 6 with 3 remaining is
// shown. Filter 2 drops everything that is not status 5, before the contract is looked at.
bool ListShows(const KXTD_Order& o, int filter, std::string_view contract) {
  const int s = o.m_nStatus;
  if (filter == 1) {
    if (s == kStFilled || s == kStCancelled || s == kStRefused) return false;
    if (s == kStSubmitted && o.m_nRemaining == 0) return false;
  } else if (filter == 2 && s != kStCancelled) {
    return false;
  }
  // The contract is compared as text after FieldText, so an empty contract keeps every order the
  // filter let through.
  return contract.empty() || FieldText(o.m_szContract) == contract;
}

std::vector<std::string> OrderColumns(const KXTD_Order& o) {
  char price[64];
  // %g prints 3500.0 as "3500" and 0.125 as "0.125", but it keeps only six significant digits, so
  // 1234567.5 becomes "1.23457e+06".
  std::snprintf(price, sizeof price, "%g", o.m_dPrice);
  // Order kind 2 shows no direction. Otherwise '1' is buy and any other character is sell.
  const char* direction = o.m_nOrderKind == 2 ? "" : o.m_cDirection == '1' ? ttext::kBuy : ttext::kSell;
  // '0' is open and '1' is close; anything else, an empty offset included, shows close-today.
  const char* offset = o.m_szOffset[0] == '0' ? ttext::kOpen : o.m_szOffset[0] == '1' ? ttext::kClose : ttext::kCloseToday;
  // Exchange codes of 101 and above show no hedge text. Below that, '1' is speculation and every
  // other value is hedge.
  const char* hedge = o.m_nExchange >= 101 ? "" : o.m_szHedge[0] == '1' ? ttext::kSpeculation : ttext::kHedge;
  // The order of this list is the column order, and its length must stay equal to kOrderColumns
  // (14).
  return {std::string(FieldText(o.m_szTime)),
          std::string(FieldText(o.m_szContract)),
          StatusText(o),
          direction,
          offset,
          price,
          std::to_string(o.m_nVolume),
          std::to_string(o.m_nRemaining),
          std::to_string(o.m_nTraded),
          std::to_string(o.m_nCancelled),
          hedge,
          std::string(FieldText(o.m_szOrderNo)),
          std::string(FieldText(o.m_szExchangeNo)),
          std::string(FieldText(o.m_szAccount))};
}

// An arbitrage list ignores the contract filter and shows only orders on arbitrage contracts. Any
// other list shows orders whose contract facts say non-arbitrage or are not found at all.
void TradeBooks::ListOrders(void* list, int filter, std::string_view contract, bool arbitrage) {
  if (!platform::ListView::IsWindow(list)) return;
  // The rows are made before the view is touched: no store lock is held while the view's are.
  std::vector<std::pair<std::vector<std::string>, std::string>> rows;
  for (const KXTD_Order& o : orders_.All()) {
    if (!ListShows(o, filter, arbitrage ? std::string_view() : contract)) continue;
    const auto facts = source_->Find(FieldText(o.m_szContract));
    // A contract with no facts counts as non-arbitrage here.
    if ((facts && facts->arbitrage) != arbitrage) continue;
    // The item data is a byte copy of the whole order record.
    rows.emplace_back(OrderColumns(o), std::string(reinterpret_cast<const char*>(&o), sizeof o));
  }
  platform::ListView::With(list, [&](platform::ListView& v) {
    for (auto& [columns, data] : rows) v.Append(std::move(columns), std::move(data));
  });
}

}  // namespace kx::engine
