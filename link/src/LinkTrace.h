// Trace texts of a link, handed to a hook that records nothing unless the host installs one.
#pragma once
#include <cstdarg>

namespace kx::link {

void Trace(const char* userId, const char* text);
void TraceF(const char* userId, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kx::link
