// How a balloon tells its owner it was dismissed: a synchronous event (the equivalent of a
// sent window message) delivered with QCoreApplication::sendEvent to the owner object.
#pragma once
#include <QEvent>
#include <cstdint>

#include "desk/DeskCommon.h"

class DeskMessageEvent : public QEvent {
 public:
  DeskMessageEvent(unsigned message, void* wParam, intptr_t lParam)
      : QEvent(static_cast<QEvent::Type>(DESK_MESSAGE_EVENT_TYPE)), message_(message), wParam_(wParam), lParam_(lParam) {}
  unsigned message() const { return message_; }  // PROMPT_MSG_DISMISSED
  void* wParam() const { return wParam_; }        // the balloon's handle
  intptr_t lParam() const { return lParam_; }     // 1: the remind line was clicked

 private:
  unsigned message_;
  void* wParam_;
  intptr_t lParam_;
};
