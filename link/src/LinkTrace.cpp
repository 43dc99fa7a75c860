/*
 * Forwards trace texts to one process-wide hook held in an atomic. With no hook installed, Trace
 * does nothing and TraceF skips formatting; formatted texts longer than 1023 bytes are cut.
 */
#include "LinkTrace.h"

#include <atomic>
#include <cstdio>


namespace kx::link {
namespace {
std::atomic<LinkTraceHook> g_hook{nullptr};
}

void Trace(const char* userId, const char* text) {
  if (LinkTraceHook h = g_hook.load(std::memory_order_acquire)) h(userId ? userId : "", text);
}

void TraceF(const char* userId, const char* fmt, ...) {
  if (!g_hook.load(std::memory_order_acquire)) return;
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  Trace(userId, buf);
}

}  // namespace kx::link

extern "C" void LinkSetTraceHook(LinkTraceHook hook) { kx::link::g_hook.store(hook, std::memory_order_release); }
