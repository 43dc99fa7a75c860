// Basic types of the engine's public interface and the Linux stand-ins for the three desktop
// types its operations name. Chosen once, for every host:
//
//  - HWND: an opaque window handle, `void*`. The engine never draws; operations that fill a
//    host's list view take the handle and leave the drawing to the host on this platform.
//  - CString: a fixed, trivially copyable text of 256 bytes (NUL-terminated GBK), passed by
//    reference where a contract filter is handed over.
//  - CTimeSpan: a trivially copyable span of whole seconds (64-bit), passed by value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Everything the host may call carries this mark; everything else in the library is hidden.
#if defined(KXTRADE_BUILDING)
#define KXTRADE_API __attribute__((visibility("default")))
#else
#define KXTRADE_API
#endif

typedef void* HWND;

struct CString {
  char m_text[256];

  CString() { m_text[0] = '\0'; }
  // Copies at most 255 bytes of a NUL-terminated text (null gives an empty text).
  explicit CString(const char* s) {
    m_text[0] = '\0';
    if (s) {
      size_t n = 0;
      while (n < sizeof m_text - 1 && s[n] != '\0') ++n;
      std::memcpy(m_text, s, n);
      m_text[n] = '\0';
    }
  }
  const char* GetString() const { return m_text; }
};
static_assert(std::is_trivially_copyable_v<CString> && sizeof(CString) == 256);

struct CTimeSpan {
  int64_t m_seconds;

  CTimeSpan() : m_seconds(0) {}
  explicit CTimeSpan(int64_t seconds) : m_seconds(seconds) {}
  int64_t GetTotalSeconds() const { return m_seconds; }
};
static_assert(std::is_trivially_copyable_v<CTimeSpan> && sizeof(CTimeSpan) == 8);
