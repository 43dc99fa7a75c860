// The host's callback interface. The engine calls these five operations, in this slot order of
// the object's table, from its response thread only (never from a host thread, except the
// logon answer of a first Login). A callback object is never deleted through this interface:
// its destructor is protected and not virtual, so the table holds exactly these five slots.
#pragma once

class CTradeMsg;
struct KXTD_Order;

class CTradeUserSpi {
 public:
  // Slot 0: every received or locally injected message, after the engine's own handler; the
  // message is valid only during the call. result is the handler's result (-1 for types the
  // engine does not handle). A logon answer ("A") is delivered as 11050.
  virtual void OnRspMessage(int /*msgType*/, CTradeMsg* /*msg*/, int /*result*/) {}
  // Slot 1: 2 connection lost, 3 relogin starts, -2 attempt failed, 1 logged in again,
  // -8001 relogin given up (the server answered -8001, or refused five attempts in a row; the
  // pause after each refusal doubles). Log in again with Login. Whatever arrived before a loss
  // reaches OnRspMessage before the 2.
  virtual void OnLinkState(int /*state*/) {}
  // Slot 2: a pending notification (0, 1, 2 or 4).
  virtual void OnNotify(int /*code*/) {}
  // Slot 3: one queued event; data is freed by the engine after the call for kinds 0, 2, 3, 10.
  virtual void OnEngineEvent(int /*kind*/, void* /*data*/, int /*extra*/) {}
  // Slot 4: a copy of an order after a change, freed by the engine after the call.
  virtual void OnOrderUpdate(KXTD_Order* /*order*/) {}

 protected:
  ~CTradeUserSpi() = default;
};
