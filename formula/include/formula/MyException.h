// CMyException: the error the buffer pool raises. A message of up to 1,024 characters (GBK
// bytes) and a show flag telling whether ReportError shows it.
#pragma once
#include <exception>

class __attribute__((visibility("default"))) CMyException : public std::exception {
 public:
  static constexpr unsigned kMaxMessage = 1024;

  // Empty message, show flag set.
  CMyException();
  // text cut to kMaxMessage bytes (without splitting a two-byte character); null = empty.
  CMyException(const char* text, int cause, bool show);
  ~CMyException() override;

  // Heap objects for callers that pass exceptions by pointer; nullptr when memory is short.
  // Release them with Delete().
  static CMyException* NewMyException(const char* text, int cause, bool show);
  static CMyException* NewDefMyException();

  // Copies the message ("出现异常！" when empty) into buf, cut to size - 1 bytes and
  // NUL-terminated. Returns 0 for a null buffer or size 0 (nothing written), else 1.
  // help, when given, receives 0.
  int GetErrorMessage(char* buf, unsigned size, unsigned* help = nullptr) const;
  // The same by a bounded formatted copy; 0 for a null buffer or size <= 0.
  int GetErrorMessage(char* buf, int size) const;
  // Shows the message in a message box of the given type when the show flag is set. Returns 0.
  int ReportError(unsigned type = 0) const;
  // Deletes an object made by NewMyException / NewDefMyException; does nothing for others.
  void Delete();

  const char* what() const noexcept override;
  const char* Message() const { return message_; }
  bool Show() const { return show_; }
  int Cause() const { return cause_; }

 private:
  char message_[kMaxMessage + 1];
  int cause_ = 0;
  bool show_ = true;
  bool onHeap_ = false;
};
