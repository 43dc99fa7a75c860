/*
 * CMyException keeps an error message in a fixed buffer, filled once at construction, plus a cause
 * and a flag that says whether to show it. The factory methods allocate with nothrow and mark the
 * object as heap-owned, so Delete frees only objects made by those factories. GetErrorMessage
 * copies the message into caller buffers, or a default text when the message is empty. ReportError
 * shows the message in an error box only when the flag is set.
 */
#include "formula/MyException.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "formula/FormulaTexts.h"
#include "formula/MessageSink.h"
#include "platform/Encoding.h"

CMyException::CMyException() { message_[0] = '\0'; }

CMyException::CMyException(const char* text, int cause, bool show) : cause_(cause), show_(show) {
  std::string_view s = text ? std::string_view(text) : std::string_view();
  size_t n = platform::GbkSafeCut(s, kMaxMessage);
  // The length returned by GbkSafeCut bounds the copy, and message_ needs n + 1 bytes to hold the
  // terminator.
  std::memcpy(message_, s.data(), n);
  message_[n] = '\0';
}

CMyException::~CMyException() = default;

CMyException* CMyException::NewMyException(const char* text, int cause, bool show) {
  CMyException* e = new (std::nothrow) CMyException(text, cause, show);
  // Returns null when allocation fails; onHeap_ stays false for stack objects, so their Delete
  // does nothing.
  if (e) e->onHeap_ = true;
  return e;
}

CMyException* CMyException::NewDefMyException() {
  CMyException* e = new (std::nothrow) CMyException();
  if (e) e->onHeap_ = true;
  return e;
}

int CMyException::GetErrorMessage(char* buf, unsigned size, unsigned* help) const {
  if (help) *help = 0;
  if (!buf || size == 0) return 0;
  std::string_view s = message_[0] ? std::string_view(message_) : std::string_view(formula::text::kDefaultError);
  // size - 1 keeps a byte for the terminator: a size of 1 yields an empty string, still returning
  // 1.
  size_t n = platform::GbkSafeCut(s, size - 1);
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
  return 1;
}

int CMyException::GetErrorMessage(char* buf, int size) const {
  if (!buf || size <= 0) return 0;
  // The message is data, never a format: it always goes through "%s".
  std::snprintf(buf, static_cast<size_t>(size), "%s", message_[0] ? message_ : formula::text::kDefaultError);
  return 1;
}

int CMyException::ReportError(unsigned type) const {
  if (show_) {
    char text[kMaxMessage + 1];
    // The buffer is kMaxMessage + 1 bytes, the same bound the constructor cuts the message to.
    GetErrorMessage(text, static_cast<unsigned>(sizeof text));
    formula::ShowMessage(text, formula::text::kErrorCaption, formula::MessageIcon::Error);
  }
  return 0;
}

void CMyException::Delete() {
  if (onHeap_) delete this;
}

// Gives the raw stored message, empty when none was set, without the default text GetErrorMessage
// uses.
const char* CMyException::what() const noexcept { return message_; }
