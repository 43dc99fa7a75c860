/*
 * Keeps the CalAll switch in a process-wide atomic; LoadSettings reads it from SYSTEM/CalAll in
 * config.ini, in the program's folder when none is given, with any nonzero value meaning on.
 */
#include "formula/FormulaSettings.h"

#include <atomic>

#include "platform/IniFile.h"
#include "platform/Library.h"

namespace formula {
namespace {
std::atomic<bool> g_calAll{false};
}

bool CalAll() { return g_calAll.load(std::memory_order_relaxed); }
void SetCalAll(bool on) { g_calAll.store(on, std::memory_order_relaxed); }

bool LoadSettings(const std::string& folder) {
  std::string dir = folder.empty() ? platform::ProgramDir() : folder;
  std::string file = platform::ResolvePath(dir, "config.ini");
  bool on = platform::GetProfileInt(file, "SYSTEM", "CalAll", 0) != 0;
  SetCalAll(on);
  return on;
}

}  // namespace formula
