// The order state machine: order answers, status pushes, withdrawal answers and order lists.
// Every handler finds the order it concerns by the keys the message carries and never takes an
// order back to an earlier state, so pushes that come early, twice, or from another connection
// leave the same result as the ordered sequence.
#include <algorithm>

#include "EngineTexts.h"
#include "MsgFields.h"
#include "RefData.h"
#include "SafeText.h"
#include "TradeBooks.h"
#include "TradeTexts.h"
#include "TradeUserImpl.h"

namespace kx::engine {

namespace {

bool Settled(int status) { return status == kStFilled || status == kStCancelled || status == kStPartCancelled; }

// States an order reaches only at the exchange: an answer of the trade server does not take it
// back to "submitted" or "refused".
bool AtExchange(int status) {
  return status == kStResting || status == kStPartFilled || status == kStPartSuspended || status == kStSuspended ||
         Settled(status) || status == kStWithdrawSent || status == kStWithdrawWaiting;
}

// The terms every order message carries, as the order record keeps them: the two numbers,
// contract, price, direction, offset, hedge, volume (below zero read as none) and time. The
// exchange is the caller's to set.
KXTD_Order TermsOf(const CTradeMsg& msg) {
  KXTD_Order o = BlankOrder();
  CopyField(o.m_szOrderNo, Cut(Text(msg, 10051), 24));
  CopyField(o.m_szExchangeNo, Cut(Text(msg, 10062), 24));
  CopyField(o.m_szContract, Text(msg, 10035));
  o.m_dPrice = Real(msg, 10058);
  o.m_cDirection = First(msg, 10038, '1');
  CopyField(o.m_szOffset, Cut(Text(msg, 10039), 4));
  CopyField(o.m_szHedge, Cut(Text(msg, 10036), 4));
  o.m_nVolume = std::max(0, Int(msg, 10057));
  CopyField(o.m_szTime, Cut(Text(msg, 10208), 20));
  return o;
}

}  // namespace

int TradeBooks::OnOrderAnswer(CTradeMsg& msg) {
  const std::string ok = Text(msg, 10901);
  if (ok.empty()) return -1;
  const std::string local = Text(msg, 10067);
  if (ok == "Y") {
    const std::string orderNo = Text(msg, 10051);
    if (local.empty() && orderNo.empty()) return 1;
    if (local.empty()) {
      // Nothing to tie the answer to a placed order: the number alone is kept.
      KXTD_Order o = BlankOrder();
      CopyField(o.m_szOrderNo, Cut(orderNo, 24));
      CopyField(o.m_szContract, Text(msg, 10035));
      o.m_nStatus = kStSubmitted;
      o.m_nAccepted = 1;
      if (!orders_.Find(OrderStore::kByOrderNo, orderNo)) orders_.Store(o);
      return 1;
    }
    engine_.PostOrderUpdate(orders_.Accept(local, Cut(orderNo, 24), Text(msg, 10035)));
    return 1;
  }
  char error[128];
  msg.GetErrorText(error);
  const int code = msg.GetErrorCode();
  bool changed = false;
  const auto o = orders_.Modify(OrderStore::kByLocal, local, [&](KXTD_Order& x) {
    if (AtExchange(x.m_nStatus) || x.m_nStatus == kStRefused) return;  // late, or the same again
    changed = true;
    x.m_nAccepted = 0;
    CopyField(x.m_szErrorText, Cut(error, 127));
    x.m_nErrorCode = code;
    x.m_nStatus = kStRefused;
  });
  if (code == -10002) {
    QueryFundsAuto();
    QueryPositionsAuto();
  }
  if (o && changed) engine_.PostOrderUpdate(*o);
  return -1;
}

int TradeBooks::OnStatusPush(CTradeMsg& msg) {
  const std::string ok = Text(msg, 10901);
  if (ok.empty()) return -1;
  if (engine_.TradeType() == 3) {
    // Both ids are needed to tell: a push without one is taken as this connection's.
    const std::string from = Text(msg, 16003), mine = engine_.ConnectionId();
    if (!from.empty() && !mine.empty() && from != mine) return OnOtherConnectionPush(msg, ok == "Y");
  }
  const std::string orderNo = Text(msg, 10051), exchangeNo = Text(msg, 10062), local = Text(msg, 10067);
  if (ok == "Y") {
    if (!exchangeNo.empty() && !orders_.MarkSeen(exchangeNo)) {
      engine_.Log().LogFile(kTempLog, Fmt(ttext::kPushDropped, orderNo.c_str(), exchangeNo.c_str()));
      // A fill that came first made the order known: its rest still ties up money.
      if (engine_.TradeType() == 3)
        if (const auto known = orders_.Find(OrderStore::kByOrderNo, orderNo)) FreezeResting(*known);
      return 0;
    }
    KXTD_Order push = TermsOf(msg);
    const auto facts = source_->Find(Text(msg, 10035));
    push.m_nExchange = facts ? facts->exchange : Int(msg, 10030);
    CopyField(push.m_szRequestId, Text(msg, 10908));
    if (push.m_szOffset[0] == '0') fundsAfterUpdates_.store(true);
    // A push that overtook the order answer still belongs to the placed order.
    if (!local.empty() && !orders_.Find(OrderStore::kByOrderNo, orderNo) && orders_.Find(OrderStore::kByLocal, local))
      orders_.Accept(local, Cut(orderNo, 24), push.m_szContract);
    bool firstAtExchange = false;
    auto o = orders_.Modify(OrderStore::kByOrderNo, orderNo, [&](KXTD_Order& x) {
      x.m_nAccepted = 1;
      if (exchangeNo.size()) CopyField(x.m_szExchangeNo, Cut(exchangeNo, 24));
      if (!AtExchange(x.m_nStatus)) {
        x.m_nStatus = kStResting;
        x.m_nRemaining = std::max(0, x.m_nVolume - x.m_nTraded - x.m_nCancelled);
        firstAtExchange = true;
      }
      if (push.m_szTime[0]) CopyField(x.m_szTime, FieldText(push.m_szTime));
    });
    if (o) {
      if (firstAtExchange) {
        positions_.HoldClosable(FieldText(o->m_szContract), o->m_cDirection, o->m_szHedge[0],
                                FieldText(o->m_szOffset), o->m_nVolume, o->m_nExchange);
        HoldCombined(*o, o->m_nVolume);
      }
      // Also when a fill made it part-filled before this push: the rest is frozen once.
      if (engine_.TradeType() == 3) FreezeResting(*o);
    } else {
      push.m_nStatus = kStResting;
      push.m_nRemaining = push.m_nVolume;
      push.m_nAccepted = 1;
      CopyField(push.m_szAccount, Cut(engine_.UserId(), 31));
      o = orders_.Store(push);
    }
    engine_.PostOrderUpdate(*o);
    return 1;
  }
  if (!exchangeNo.empty() && !orders_.MarkSeen(exchangeNo)) return -1;
  char error[128];
  msg.GetErrorText(error);
  const auto o = orders_.Modify(OrderStore::kByOrderNo, orderNo, [&](KXTD_Order& x) {
    if (Settled(x.m_nStatus)) return;
    x.m_nStatus = kStRefused;
    x.m_nAccepted = 0;
    const std::string offset = Text(msg, 10039);
    if (!offset.empty()) CopyField(x.m_szOffset, offset.substr(0, 1));
    if (!exchangeNo.empty()) CopyField(x.m_szExchangeNo, Cut(exchangeNo, 24));
    CopyField(x.m_szErrorText, Cut(error, 127));
  });
  QueryFundsAuto();
  QueryPositionsAuto();
  if (o) engine_.PostOrderUpdate(*o);
  return -1;
}

int TradeBooks::OnOtherConnectionPush(CTradeMsg& msg, bool ok) {
  const int result = ok ? 1 : -1;
  const std::string orderNo = Text(msg, 10051), exchangeNo = Text(msg, 10062);
  if (orderNo.empty()) return result;  // nothing to keep it under
  KXTD_Order push = TermsOf(msg);
  const auto facts = source_->Find(Text(msg, 10035));
  push.m_nExchange = facts ? facts->exchange : Int(msg, 10030);
  push.m_nStatus = Int(msg, 10053);
  if (push.m_nStatus == 8) push.m_nStatus = kStResting;
  push.m_nRemaining = std::max(0, Int(msg, 10061));
  push.m_nTraded = std::max(0, Int(msg, 10059));
  if (push.m_nStatus == kStCancelled) {
    push.m_nCancelled = push.m_nRemaining;
    push.m_nRemaining = 0;
  } else {
    push.m_nCancelled = std::max(0, push.m_nVolume - push.m_nRemaining - push.m_nTraded);
  }
  push.m_nAccepted = push.m_nStatus == kStRefused ? 0 : 1;
  CopyField(push.m_szAccount, Cut(engine_.UserId(), 31));
  const bool newAtExchange = !exchangeNo.empty() && !orders_.Find(OrderStore::kByExchange, exchangeNo);
  std::optional<KXTD_Order> o;
  if (!orders_.Find(OrderStore::kByOrderNo, orderNo)) {
    o = orders_.Store(push);
  } else {
    // A later push of the same order moves it on, never back.
    bool changed = false;
    const auto after = orders_.Modify(OrderStore::kByOrderNo, orderNo, [&](KXTD_Order& x) {
      if (Settled(x.m_nStatus) || x.m_nStatus == kStRefused || push.m_nTraded < x.m_nTraded) return;
      changed = x.m_nStatus != push.m_nStatus || x.m_nTraded != push.m_nTraded ||
                x.m_nCancelled != push.m_nCancelled || x.m_nRemaining != push.m_nRemaining ||
                (exchangeNo.size() && FieldText(x.m_szExchangeNo) != FieldText(push.m_szExchangeNo));
      MergeServerFields(x, push);
    });
    if (changed) o = after;
  }
  if (!o) return result;
  if (newAtExchange) QueuePositionChange(*o);
  engine_.PostOrderUpdate(*o);
  return result;
}

void TradeBooks::QueuePositionChange(const KXTD_Order& o) {
  // The local books run on this (the response) thread: the change is applied at once. An
  // opening order still resting ties up margin and commission, as an order list's record does.
  if (o.m_szOffset[0] != '0' || o.m_nRemaining <= 0 || Settled(o.m_nStatus) || o.m_nStatus == kStRefused) return;
  local_.FreezeOrder(BookId(o), EventFor(FieldText(o.m_szContract), o.m_cDirection, '0', o.m_szHedge[0], o.m_dPrice,
                                         o.m_nRemaining));
  InjectLocalFunds();
}

std::string TradeBooks::BookId(const KXTD_Order& o) {
  if (o.m_szOrderNo[0]) return std::string(FieldText(o.m_szOrderNo));
  return "L" + std::string(FieldText(o.m_szLocalNo));
}

void TradeBooks::FreezeResting(const KXTD_Order& o) {
  if (Settled(o.m_nStatus) || o.m_nStatus == kStRefused) return;
  const int rest = std::max(0, o.m_nVolume - o.m_nTraded - o.m_nCancelled);
  if (rest <= 0 || local_.FrozenLots(BookId(o)) >= rest) return;
  local_.FreezeOrder(BookId(o), EventFor(FieldText(o.m_szContract), o.m_cDirection, o.m_szOffset[0], o.m_szHedge[0],
                                         o.m_dPrice, rest));
  InjectLocalFunds();
}

std::optional<KXTD_Order> TradeBooks::BackToTrading(std::string_view orderNo, std::string_view exchangeNo) {
  auto back = [](KXTD_Order& x) {
    // Only an order waiting for its withdrawal returns; one the exchange settled stays so.
    if (Settled(x.m_nStatus) || x.m_nStatus == kStRefused) return;
    if (x.m_nTraded <= 0) {
      x.m_nStatus = kStResting;
    } else if (x.m_nTraded < x.m_nVolume) {
      x.m_nStatus = kStPartFilled;
    } else {
      x.m_nStatus = kStFilled;
    }
  };
  auto o = orders_.Modify(OrderStore::kByOrderNo, orderNo, back);
  if (!o) o = orders_.Modify(OrderStore::kByExchange, exchangeNo, back);
  return o;
}

int TradeBooks::OnWithdrawAnswer(CTradeMsg& msg) {
  const std::string ok = Text(msg, 10901);
  if (ok.empty()) return -1;
  const std::string orderNo = Text(msg, 10051);
  if (ok == "Y") {
    if (engine_.TradeType() == 201) {
      const auto o = orders_.Modify(OrderStore::kByOrderNo, orderNo, [](KXTD_Order& x) {
        if (x.m_nStatus == 1 || x.m_nStatus == 2 || x.m_nStatus == 3 || x.m_nStatus == kStWithdrawWaiting)
          x.m_nStatus = kStWithdrawSent;
      });
      if (o) engine_.PostOrderUpdate(*o);
    }
    return 1;
  }
  char error[128];
  msg.GetErrorText(error);
  if (auto o = BackToTrading(orderNo, Text(msg, 10062))) {
    CopyField(o->m_szErrorText, Cut(error, 127));
    o->m_nStatus = kStWithdrawRefusedServer;
    engine_.PostOrderUpdate(*o);
  }
  return -1;
}

int TradeBooks::OnCancelled(CTradeMsg& msg) {
  const std::string ok = Text(msg, 10901);
  if (ok.empty()) return -1;
  const std::string exchangeNo = Text(msg, 10062), orderNo = Text(msg, 10051);
  if (ok == "Y") {
    const bool hasCancelled = HasField(msg, 10063) && !Text(msg, 10063).empty();
    const int cancelled = Int(msg, 10063);
    bool changed = false;
    KXTD_Order before{};
    auto cancel = [&](KXTD_Order& x) {
      if (x.m_nStatus == kStCancelled) return;  // the same cancel reported twice
      before = x;
      changed = true;
      x.m_nAccepted = 1;
      // Without the cancelled volume the untraded rest is what was cancelled.
      // Lots already traded cannot be cancelled; the rest not cancelled has traded (its fill
      // push may still come, and adds nothing beyond the volume).
      const int untraded = std::max(0, x.m_nVolume - x.m_nTraded);
      x.m_nCancelled = hasCancelled ? std::clamp(cancelled, 0, untraded) : untraded;
      x.m_nRemaining = 0;
      x.m_nTraded = std::max(0, x.m_nVolume - x.m_nCancelled);
      x.m_nStatus = kStCancelled;
    };
    auto o = orders_.Modify(OrderStore::kByExchange, exchangeNo, cancel);
    if (!o) o = orders_.Modify(OrderStore::kByOrderNo, orderNo, cancel);
    if (!o || !changed) return 1;
    GiveBackCombined(*o, o->m_nCancelled);
    if (engine_.TradeType() == 3) {
      local_.ReleaseOrder(BookId(*o), EventFor(FieldText(o->m_szContract), o->m_cDirection, o->m_szOffset[0],
                                               o->m_szHedge[0], o->m_dPrice, o->m_nCancelled));
    }
    QueryFundsAuto();
    QueryPositionsAuto();
    engine_.PostOrderUpdate(*o);
    return 1;
  }
  const std::string error = Fmt(text::kWithdrawError, msg.GetErrorCode(), Text(msg, 10903).c_str());
  if (auto o = BackToTrading(orderNo, exchangeNo)) {
    CopyField(o->m_szErrorText, Cut(error, 127));
    o->m_nStatus = kStWithdrawRefusedExchange;
    engine_.PostOrderUpdate(*o);
  }
  return -1;
}

int TradeBooks::OnOrderList(CTradeMsg& msg) {
  const std::string ok = Text(msg, 10901);
  if (!ok.empty()) {
    if (ok != "Y") {
      ReleaseHeld();  // the numbering stays as it is: better than holding the orders
      return -1;
    }
    orders_.BeginList(Int(msg, 10029));
    if (orders_.Expected() > 0) return 0;
    FinishOrderList();
    return 1;
  }
  if (orders_.Expected() <= 0) return -1;
  const int index = engine_.AccountIndex();
  KXTD_Order rec = TermsOf(msg);
  CopyField(rec.m_szLocalNo, Cut(Text(msg, 10067), 24));
  rec.m_nExchange = Int(msg, 10030);
  // Foreign accounts list prices in the contract's quoted form: back to decimals.
  if (index == 2)
    if (const auto f = source_->Find(FieldText(rec.m_szContract)))
      rec.m_dPrice = FromFractionalPrice(PriceForm(*f), rec.m_dPrice, 0);
  rec.m_nStatus = Int(msg, 10053);
  if (rec.m_nStatus == 9) rec.m_nStatus = kStRefused;
  // Volumes below zero are no volumes.
  rec.m_nCancelled = std::max(0, Int(msg, 10063));
  rec.m_nRemaining = std::max(0, Int(msg, 10061));
  CopyField(rec.m_szDate, Cut(Text(msg, 10207), 8));
  CopyField(rec.m_szAccount, Cut(engine_.UserId(), 31));
  rec.m_nAccepted = rec.m_nStatus == kStRefused ? 0 : 1;
  if (index == 1) {
    rec.m_nTraded = std::max(0, Int(msg, 10059));
    CopyField(rec.m_szErrorText, Cut(Text(msg, 10052), 127));
  } else {
    rec.m_nTraded = std::max(0, rec.m_nVolume - rec.m_nRemaining - rec.m_nCancelled);
  }
  // The host hears of an order the list changed (or brought), not of one it already knew so.
  std::optional<KXTD_Order> before = orders_.Find(OrderStore::kByLocal, FieldText(rec.m_szLocalNo));
  if (!before || (rec.m_szOrderNo[0] && FieldText(before->m_szOrderNo) != FieldText(rec.m_szOrderNo)))
    before = orders_.Find(OrderStore::kByOrderNo, FieldText(rec.m_szOrderNo));
  const KXTD_Order after = orders_.ListRecord(rec);
  if (!before || before->m_nStatus != after.m_nStatus || before->m_nTraded != after.m_nTraded ||
      FieldText(before->m_szOrderNo) != FieldText(after.m_szOrderNo))
    engine_.PostOrderUpdate(after);
  if (engine_.TradeType() == 3 && rec.m_nRemaining > 0 && rec.m_szOffset[0] == '0' && !Settled(rec.m_nStatus))
    local_.FreezeOrder(BookId(after), EventFor(FieldText(rec.m_szContract), rec.m_cDirection, '0', rec.m_szHedge[0],
                                               rec.m_dPrice, rec.m_nRemaining));
  if (orders_.Expected() > 0) return 0;
  FinishOrderList();
  return 1;
}

void TradeBooks::FinishOrderList() {
  // Local numbers continue above every number the server reports for the day, so an old
  // answer never matches a new order.
  const long long highest = orders_.HighestListed();
  long long cur = nextLocal_.load();
  while (highest >= cur && !nextLocal_.compare_exchange_weak(cur, highest + 1)) {
  }
  ReleaseHeld();
  // Orders sent before the connection dropped that the server never received: refused, once.
  for (const std::string& local : orders_.Unknown()) {
    auto m = engine_.NewRequest(11750);
    m->AddField(10901, "N");
    m->AddField(10067, local.c_str());
    m->AddField(10902, "-9999");
    m->AddField(10903, text::kOrderSendFailed);
    engine_.PostInjected(std::move(m));
  }
  if (engine_.TradeType() == 3) InjectLocalFunds();
}

}  // namespace kx::engine
