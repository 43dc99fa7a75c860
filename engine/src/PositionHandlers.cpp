// Position lists, fill lists, fill pushes and (trade type 3) position details.
#include "MsgFields.h"
#include "SafeText.h"
#include "TradeBooks.h"
#include "TradeUserImpl.h"

namespace kx::engine {

int TradeBooks::OnPositionList(CTradeMsg& msg) {
  const std::string ok = Text(msg, 10901);
  if (!ok.empty()) {
    if (ok != "Y") return -1;
    positions_.SetAccount(engine_.UserId());
    positions_.BeginList(Int(msg, 10029));
    return positions_.Expected() == 0 ? 1 : 0;
  }
  if (positions_.Expected() <= 0) return -1;
  KXTD_Position p{};
  p.m_dTbtProfit = Real(msg, 10024);
  p.m_dMtmProfit = Real(msg, 10301);
  CopyField(p.m_szContract, Text(msg, 10035));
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
  return positions_.ListRecord(p, facts, engine_.AccountIndex(), engine_.TradeType(), rate) ? 1 : 0;
}

KXTD_Match TradeBooks::MatchFrom(const CTradeMsg& msg) {
  KXTD_Match m{};
  CopyField(m.m_szAccount, Text(msg, 10001));
  CopyField(m.m_szOrderNo, Text(msg, 10051));
  CopyField(m.m_szExchangeOrderNo, Text(msg, 10062));
  CopyField(m.m_szContract, Text(msg, 10035));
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
    return fills_.Expected() == 0 ? 1 : 0;
  }
  if (fills_.Expected() <= 0) return -1;
  KXTD_Match m = MatchFrom(msg);
  m.m_cFillKind = '0';
  return fills_.ListRecord(m) ? 1 : 0;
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
  if (m.m_nVolume <= 0) return -1;
  if (fills_.Add(m) == false) return 1;  // the same fill again: orders and positions move once
  const int tt = engine_.TradeType();
  const auto facts = source_->Find(contract);
  if (tt == 3) {
    // The local books: open lots, the closed profit of a closing fill, and the funds.
    std::optional<KXTD_Order> order = orders_.Find(OrderStore::kByOrderNo, orderNo);
    BookEvent e = EventFor(contract, m.m_cDirection, m.m_cOffset, m.m_cHedge, m.m_dPrice, m.m_nVolume);
    if (order && order->m_dPrice > 0) e.orderPrice = order->m_dPrice;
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
                                        m.m_nVolume, m.m_dPrice);
      m.m_fClosedProfit = static_cast<float>(e.closedProfit);
      fills_.SetClosedProfit(FieldText(m.m_szFillNo), m.m_fClosedProfit);
    }
    local_.BookFill(e);
  }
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
    KXTD_Order stored = orders_.Store(o);
    if (stored.m_nStatus == kStResting) engine_.PostOrderUpdate(stored);
  }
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
  lot.volume = held + closedToday;
  lot.matched = closedToday;  // lots closed today are already matched
  lot.price = Real(msg, 16073);
  lot.exchange = Int(msg, 10030);
  const auto facts = source_->Find(lot.contract);
  lot.unit = facts ? facts->unit : 0;
  const bool complete = local_.DetailRecord(lot, held != 0 ? Real(msg, 10220) : 0.0, Real(msg, 10221),
                                            facts ? facts->marginMode : 0, facts ? facts->variety : std::string());
  if (!complete) return 0;
  InjectLocalPositions();
  return 1;
}

}  // namespace kx::engine
