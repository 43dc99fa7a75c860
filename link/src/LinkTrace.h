// Trace texts of a link, handed to a hook that records nothing unless the host installs one.
#pragma once
#include <cstdarg>

namespace kx::link {

void Trace(const char* userId, const char* text);
void TraceF(const char* userId, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kx::link

// Installs the hook that receives every trace text (GBK) with the link's user id; null removes
// it. Inside the library only (tests of the core use it); no caller of the library needs it.
extern "C" {
typedef void (*LinkTraceHook)(const char* userId, const char* text);
void LinkSetTraceHook(LinkTraceHook hook);
}
