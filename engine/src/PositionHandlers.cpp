// Position lists, fill lists, fill pushes, combined positions and (trade type 3) position
// details.
#include <algorithm>

#include "MsgFields.h"
#include "platform/ListView.h"
#include "SafeText.h"
#include "TradeBooks.h"
#include "TradeUserImpl.h"

namespace kx::engine {

// Returns -1 for a refused header or a record with no list open. It returns 1 when the list ends
// (a header with count 0, or a record the store reports as completing it), and 0 while more
// records are due.
int TradeBooks::OnPositionList(CTradeMsg& msg) {
  const std::string ok = Text(msg, 10901);
  if (!ok.empty()) {
    if (ok != "Y") return -1;
    positions_.SetAccount(engine_.UserId());
    positions_.BeginList(Int(msg, 10029));
    {
      std::lock_guard<std::mutex> g(askedLock_);
      // Cleared at each list header so every new list asks its follow-up queries again.
      asked_.clear();
    }
    return positions_.Expected() == 0 ? 1 : 0;
  }
  if (positions_.Expected() <= 0) return -1;
  KXTD_Position p{};
  p.m_dTbtProfit = Real(msg, 10024);
  p.m_dMtmProfit = Real(msg, 10301);
  CopyField(p.m_szContract, source_->HostOf(Text(msg, 10035)));
  p.m_nExchange = Int(msg, 10030);
  p.m_cDirection = First(msg, 10038, '1');
  p.m_cHedge = First(msg, 10036, '1');
  p.m_dPositionPrice = Real(msg, 10086);
  p.m_dOpenPrice = Real(msg, 10206);
  p.m_nVolume = Int(msg, 10087);
  p.m_nClosable = Int(msg, 10089);
  p.m_nTodayVolume = Int(msg, 10088);
  p.m_nTodayClosable = Int(msg, 10090);
  p.m_dValuationPrice = Real(msg, 10041);
  const std::string contract(FieldText(p.m_szContract));
  const auto facts = source_->Find(contract);
  std::optional<double> rate;
  if (facts) rate = source_->CurrencyRate(facts->currency);
  // Account index 1 always follows up with hedge '1'; other accounts use the position's hedge.
  FollowUp(contract, engine_.AccountIndex() == 1 ? '1' : p.m_cHedge);
  return positions_.ListRecord(p, facts, engine_.AccountIndex(), engine_.TradeType(), rate) ? 1 : 0;
}

void TradeBooks::FollowUp(const std::string& contract, char hedge) {
  if (contract.empty()) return;
  // A list of many records asks once per contract, not once per record: the answers to the
  // first queries have not come back while the rest of the list is read.
  auto first = [this](std::string key) {
    std::lock_guard<std::mutex> g(askedLock_);
    return asked_.insert(std::move(key)).second;
  };
  if (first("13400-" + contract)) RequestLimits(contract, '1', false);
  if (first("17700-" + contract)) engine_.Req17700(contract.c_str());
  // Hedge '3' asks with 3; every other hedge asks with 1.
  const int h = hedge == '3' ? 3 : 1;
  if (first(Fmt("17600-%s-%d", contract.c_str(), h))) engine_.Req17600(contract.c_str(), h);
}

KXTD_Match TradeBooks::Shown(KXTD_Match m) const {
  // Foreign accounts: fills come priced in the quoted form; the fill store keeps the decimal
  // price the host shows (the positions keep the quoted one).
  if (engine_.AccountIndex() == 2) {
    // Only account index 2 converts, and only for contracts whose facts are found; otherwise the
    // quoted price passes through unchanged.
    if (const auto facts = source_->Find(FieldText(m.m_szContract)))
      m.m_dPrice = FromFractionalPrice(PriceForm(*facts), m.m_dPrice, 0);
  }
  return m;
}

KXTD_Match TradeBooks::MatchFrom(const CTradeMsg& msg) {
  KXTD_Match m{};
  CopyField(m.m_szAccount, Text(msg, 10001));
  CopyField(m.m_szOrderNo, Text(msg, 10051));
  CopyField(m.m_szExchangeOrderNo, Text(msg, 10062));
  CopyField(m.m_szContract, source_->HostOf(Text(msg, 10035)));
  CopyField(m.m_szFillNo, Text(msg, 10064));
  CopyField(m.m_szFillDate, Text(msg, 10012));
  CopyField(m.m_szFillTime, Text(msg, 10093));
  m.m_dPrice = Real(msg, 10060);
  m.m_nVolume = Int(msg, 10059);
  m.m_cDirection = First(msg, 10038, '1');
  m.m_cOffset = First(msg, 10039, '0');
  m.m_cHedge = First(msg, 10036, '1');
  m.m_nExchange = Int(msg, 10030);
  return m;
}

int TradeBooks::OnFillList(CTradeMsg& msg) {
  const std::string ok = Text(msg, 10901);
  if (!ok.empty()) {
    if (ok != "Y") return -1;
    fills_.BeginList(Int(msg, 10029));
    // The list brings the day's closing fills again: they are matched from the start.
    if (engine_.TradeType() == 3) local_.ResetMatching();
    return fills_.Expected() == 0 ? 1 : 0;
  }
  if (fills_.Expected() <= 0) return -1;
  KXTD_Match m = MatchFrom(msg);
  m.m_cFillKind = '0';
  const bool tt3 = engine_.TradeType() == 3;
  // Only closing fills with a positive volume are matched against local lots here; opening fills
  // in the list add no lots.
  if (tt3 && m.m_cOffset != '0' && m.m_nVolume > 0) {
    const std::string date = m.m_szFillDate[0] ? std::string(FieldText(m.m_szFillDate)) : engine_.TodayText();
    local_.CloseFill(FieldText(m.m_szContract), m.m_cDirection, m.m_cHedge, m.m_cOffset, m.m_nExchange, date,
                     m.m_nVolume, m.m_dPrice, FieldText(m.m_szFillNo));
  }
  if (!fills_.ListRecord(Shown(m))) return 0;
  if (tt3) {
    // After each record every closed profit known locally is written onto its fill, so profits of
    // fills listed earlier are refreshed too.
    for (const auto& [fillNo, profit] : local_.ClosedProfits()) fills_.SetClosedProfit(fillNo, static_cast<float>(profit));
  }
  return 1;
}

int TradeBooks::OnFillPush(CTradeMsg& msg) {
  const std::string ok = Text(msg, 10901);
  if (ok.empty()) return -1;
  if (ok != "Y") return -1;
  KXTD_Match m = MatchFrom(msg);
  m.m_cFillKind = First(msg, 10096, '0');
  CopyField(m.m_szRequestId, Text(msg, 10908));
  const std::string contract(FieldText(m.m_szContract)), orderNo(FieldText(m.m_szOrderNo)),
      exchangeNo(FieldText(m.m_szExchangeOrderNo));
  // A push with no volume changes nothing.
  if (m.m_nVolume <= 0) return -1;
  // A repeated fill returns 1 before orders, positions or local books move.
  if (fills_.Add(Shown(m)) == false) return 1;  // the same fill again: orders and positions move once
  const int tt = engine_.TradeType();
  const auto facts = source_->Find(contract);
  if (tt == 3) {
    // The local books: open lots, the closed profit of a closing fill, and the funds.
    std::optional<KXTD_Order> order = orders_.Find(OrderStore::kByOrderNo, orderNo);
    BookEvent e = EventFor(contract, m.m_cDirection, m.m_cOffset, m.m_cHedge, m.m_dPrice, m.m_nVolume);
    // The order's own price replaces the fill's in the event only when the order is known and
    // priced above 0.
    if (order && order->m_dPrice > 0) e.orderPrice = order->m_dPrice;
    // Offset '0' opens a lot dated by the fill date, falling back to today. Any other offset
    // closes lots, and the resulting profit is stored on the fill.
    if (m.m_cOffset == '0') {
      OpenLot lot;
      lot.contract = contract;
      lot.direction = m.m_cDirection;
      lot.hedge = m.m_cHedge;
      lot.openDate = std::string(FieldText(m.m_szFillDate));
      if (lot.openDate.empty()) lot.openDate = engine_.TodayText();
      lot.tradeNo = std::string(FieldText(m.m_szFillNo));
      lot.volume = m.m_nVolume;
      lot.price = m.m_dPrice;
      lot.unit = e.unit;
      lot.exchange = m.m_nExchange;
      local_.AddLot(lot);
    } else {
      const std::string date = m.m_szFillDate[0] ? std::string(FieldText(m.m_szFillDate)) : engine_.TodayText();
      e.closedProfit = local_.CloseFill(contract, m.m_cDirection, m.m_cHedge, m.m_cOffset, m.m_nExchange, date,
                                        m.m_nVolume, m.m_dPrice, FieldText(m.m_szFillNo));
      m.m_fClosedProfit = static_cast<float>(e.closedProfit);
      fills_.SetClosedProfit(FieldText(m.m_szFillNo), m.m_fClosedProfit);
    }
    local_.BookFill(order ? BookId(*order) : orderNo, e);
  }
  // Outside trade type 3, fill kind '4' triggers a refresh with code 18997.
  if (m.m_cFillKind == '4' && tt != 3) engine_.Refresh(18997);
  if (!exchangeNo.empty() && !orders_.Find(OrderStore::kByExchange, exchangeNo)) {
    // An order first seen through its fill: resting under its numbers until the fill applies.
    orders_.MarkSeen(exchangeNo);
    KXTD_Order o = BlankOrder();
    CopyField(o.m_szOrderNo, orderNo);
    CopyField(o.m_szExchangeNo, exchangeNo);
    CopyField(o.m_szContract, contract);
    o.m_nExchange = m.m_nExchange;
    o.m_nStatus = kStResting;
    o.m_nAccepted = 1;
    CopyField(o.m_szAccount, Cut(engine_.UserId(), 31));
    // Store may merge this into an order found by order number; only when the result is still
    // resting is the host told here.
    KXTD_Order stored = orders_.Store(o);
    if (stored.m_nStatus == kStResting) engine_.PostOrderUpdate(stored);
  }
  // The fill is applied by order number even when the exchange-number lookup above found the
  // order.
  KXTD_Order after = orders_.ApplyFill(orderNo, exchangeNo, contract, m.m_nExchange, m.m_nVolume);
  positions_.ApplyFill(m, facts ? facts->unit : 0, facts ? std::string_view(facts->displayName) : std::string_view());
  QueryFundsAuto();
  QueryPositionsAuto();
  // The host's copy names the fill in its error-text field.
  CopyField(after.m_szErrorText, FieldText(m.m_szFillNo));
  engine_.PostOrderUpdate(after);
  return 1;
}

int TradeBooks::OnPositionDetails(CTradeMsg& msg) {
  const std::string ok = Text(msg, 10901);
  if (!ok.empty()) {
    if (ok != "Y") return -1;
    local_.BeginDetails(Int(msg, 10029));
    // A header with count 0 injects the local positions at once and returns 1.
    if (local_.DetailsExpected() > 0) return 0;
    InjectLocalPositions();
    return 1;
  }
  if (local_.DetailsExpected() <= 0) return -1;
  OpenLot lot;
  lot.contract = Text(msg, 10035, 31);
  lot.direction = First(msg, 10038, '1');
  lot.hedge = First(msg, 10036, '1');
  lot.openDate = Text(msg, 10383);
  lot.tradeNo = Text(msg, 10064);
  const int held = Int(msg, 10087), closedToday = Int(msg, 16041);
  // Lots closed today count into the volume and are marked as matched. Example: held 3 and closed
  // today 2 give volume 5 with 2 matched.
  lot.volume = held + closedToday;
  lot.matched = closedToday;  // lots closed today are already matched
  lot.price = Real(msg, 16073);
  lot.exchange = Int(msg, 10030);
  const auto facts = source_->Find(lot.contract);
  lot.unit = facts ? facts->unit : 0;
  // The 10220 price is passed only for lots still held; a fully closed lot gets 0.
  const bool complete = local_.DetailRecord(lot, held != 0 ? Real(msg, 10220) : 0.0, Real(msg, 10221),
                                            facts ? facts->marginMode : 0, facts ? facts->variety : std::string());
  if (!complete) return 0;
  InjectLocalPositions();
  return 1;
}

// ---------------------------------------------------------------- combined positions

int TradeBooks::OnCombinedList(CTradeMsg& msg) {
  const std::string ok = Text(msg, 10901);
  if (!ok.empty()) {
    if (ok != "Y") return -1;
    combined_.BeginList(Int(msg, 10029));
    if (combined_.Expected() > 0) return 0;
    FinishCombinedList();
    return 1;
  }
  if (combined_.Expected() <= 0) return -1;
  PositionDetail d;
  d.code = Text(msg, 10035);
  d.contract = Cut(source_->HostOf(d.code), 30);
  d.account = Text(msg, 10001, 14);
  // Hedge and direction are normalised: '3' stays '3' and every other value becomes '1'.
  d.hedge = First(msg, 10036, '1') == '3' ? '3' : '1';
  d.direction = First(msg, 10038, '1') == '3' ? '3' : '1';
  d.openDate = Text(msg, 10383, 9);
  d.tradeNo = Text(msg, 10064);
  d.volume = Int(msg, 10087);
  d.openPrice = Real(msg, 16073);
  d.v10160 = Text(msg, 10160);
  d.v16019 = Text(msg, 16019);
  d.combination = Cut(Text(msg, 16074), 30);
  d.exchange = Int(msg, 10030);
  d.orderNo = Text(msg, 10051);
  d.exchangeOrderNo = Text(msg, 10062);
  d.v10461 = Text(msg, 10461, 65);
  d.pairing = Text(msg, 16117, 65);
  d.legRole = Text(msg, 16118, 65);
  d.v16119 = Int(msg, 16119);
  d.v16120 = Text(msg, 16120, 65);
  if (engine_.TradeType() == 3) {
    // Trade type 3 uses the local lot's open price when the trade number is known locally.
    if (const auto local = local_.LotPrice(d.tradeNo)) d.openPrice = *local;
  }
  std::optional<KXTD_Order> order;
  if (!d.exchangeOrderNo.empty()) order = orders_.Find(OrderStore::kByExchange, d.exchangeOrderNo);
  // Without its own combination name a detail belongs to the combination its order traded.
  if (d.combination.empty() && order) d.combination = Cut(FieldText(order->m_szContract), 30);
  const auto legs = SplitCombination(d.combination);
  // The legs name contracts as the server does; a detail matches by its code or host name.
  if (legs && d.code != legs->first && d.code != legs->second &&
      (d.contract == legs->first || d.contract == legs->second))
    d.code = d.contract;
  // A detail outside a combination whose legs include its code is skipped but still counted, so it
  // can be the one that ends the list.
  if (d.combination.empty() || !legs || (d.code != legs->first && d.code != legs->second)) {
    if (!combined_.Skip()) return 0;
    FinishCombinedList();
    return 1;
  }
  if (const auto facts = source_->Find(d.contract)) d.unit = facts->unit;
  // True for a closing order that has traded fully or partly (status 0, 1 or 2).
  const bool closingTraded = order && order->m_szOffset[0] && order->m_szOffset[0] != '0' &&
                             (order->m_nStatus == kStFilled || order->m_nStatus == kStPartFilled ||
                              order->m_nStatus == kStPartSuspended);
  if (!combined_.AddDetail(d, legs->first, legs->second, closingTraded, engine_.TodayText())) return 0;
  FinishCombinedList();
  return 1;
}

void TradeBooks::HoldCombined(const KXTD_Order& o, int volume) {
  const char offset = o.m_szOffset[0];
  if (!offset || offset == '0') return;
  const auto facts = source_->Find(FieldText(o.m_szContract));
  if (!facts || !facts->arbitrage) return;
  // The held position lies opposite the order: a buy ('1') closes a '3' position, and anything
  // else closes a '1' position.
  combined_.HoldClosable(FieldText(o.m_szContract), o.m_cDirection == '1' ? '3' : '1', o.m_szHedge[0] == '3' ? '3' : '1',
                         volume);
}

void TradeBooks::GiveBackCombined(const KXTD_Order& o, int volume) {
  const char offset = o.m_szOffset[0];
  // Mirrors HoldCombined: only closing orders on arbitrage contracts give volume back.
  if (!offset || offset == '0') return;
  const auto facts = source_->Find(FieldText(o.m_szContract));
  if (!facts || !facts->arbitrage) return;
  combined_.GiveBack(FieldText(o.m_szContract), o.m_cDirection == '1' ? '3' : '1', o.m_szHedge[0] == '3' ? '3' : '1',
                     volume);
}

void TradeBooks::ListCombined(void* list) {
  if (!platform::ListView::IsWindow(list)) return;
  // The rows are made before the view is touched: no store lock is held while the view's are.
  const std::vector<CombinedRow> rows = combined_.Rows();
  platform::ListView::With(list, [&](platform::ListView& v) {
    for (const CombinedRow& r : rows)
      v.Append(CombinedColumns(r), std::string(reinterpret_cast<const char*>(&r.record), sizeof r.record));
  });
}

void TradeBooks::FinishCombinedList() {
  std::vector<CombinedStore::Hold> holds;
  // Every working closing order with lots remaining holds its remaining volume against the
  // combined positions. Unlike HoldCombined, no arbitrage check is made here.
  for (const KXTD_Order& o : orders_.All()) {
    const char offset = o.m_szOffset[0];
    const bool resting = o.m_nStatus == kStPartFilled || o.m_nStatus == kStPartSuspended ||
                         o.m_nStatus == kStResting || o.m_nStatus == kStSubmitted;
    if (!resting || !offset || offset == '0' || o.m_nRemaining <= 0) continue;
    CombinedStore::Hold h;
    h.name = std::string(FieldText(o.m_szContract));
    h.positionDirection = o.m_cDirection == '1' ? '3' : '1';
    h.hedge = o.m_szHedge[0] == '3' ? '3' : '1';
    h.volume = o.m_nRemaining;
    holds.push_back(std::move(h));
  }
  combined_.Finish(holds);
  // The host is notified with code 4 once the combined positions are finished.
  engine_.PostNotify(4);
}

}  // namespace kx::engine
