// Every exported operation runs inside a guard: no exception may cross the library's C boundary,
// so a failure is reported to the engine's diagnostics and the operation returns its neutral value.
#pragma once
#include <exception>
#include <string>

#include "UserFolders.h"

namespace kx::engine {

template <class R, class F>
R Guarded(R neutral, F&& f) noexcept {
  try {
    return f();
  } catch (const std::exception& e) {
    Diagnose(std::string("an operation failed: ") + e.what());
  } catch (...) {
    Diagnose("an operation failed");
  }
  return neutral;
}

template <class F>
void GuardedVoid(F&& f) noexcept {
  Guarded(0, [&] {
    f();
    return 0;
  });
}

}  // namespace kx::engine
