// The order lists a host shows: which orders a list with a filter holds and the texts of each
// row's columns. The filling itself (TradeBooks::ListOrders) appends the rows to the host's
// list view.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "kxtrade/KXTradeRecords.h"

namespace kx::engine {

// The text a status is shown with; an order resting without its exchange number shows
// "submitted". GBK.
const char* StatusText(const KXTD_Order& o);

// Filter 1: orders still working (not filled, cancelled or refused, and not submitted with
// nothing remaining); filter 2: cancelled orders only; any other: all. A non-empty contract
// keeps that contract's orders only.
bool ListShows(const KXTD_Order& o, int filter, std::string_view contract);

// The columns of an order's row: time, contract, status, direction, offset, price, volume,
// remaining, traded, cancelled, hedge, order number, exchange number, account.
std::vector<std::string> OrderColumns(const KXTD_Order& o);
inline constexpr size_t kOrderColumns = 14;

}  // namespace kx::engine
