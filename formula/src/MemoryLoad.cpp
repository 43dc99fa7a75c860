/*
 * Reports the fraction of physical memory in use, from 0 to 1, taken from GetMemInfo in
 * DeskCommon.dll when that library loads and from the platform's own reading otherwise; the
 * library is looked up once, on first use, and freed with the object.
 */
#include "formula/MemoryLoad.h"

#include "platform/Library.h"
#include "platform/SysInfo.h"

namespace formula {

MemoryLoad::MemoryLoad(std::string folder) : folder_(std::move(folder)) {}

MemoryLoad::~MemoryLoad() {
  if (lib_) platform::FreeLibraryHandle(lib_);
}

void MemoryLoad::LoadOnce() {
  if (tried_) return;
  tried_ = true;
  lib_ = platform::LoadLibraryByName("DeskCommon.dll", folder_);
  if (lib_) getMemInfo_ = reinterpret_cast<GetMemInfoFn>(platform::GetProc(lib_, "GetMemInfo"));
}

bool MemoryLoad::UsesDeskLibrary() {
  platform::Lock g(lock_);
  LoadOnce();
  return getMemInfo_ != nullptr;
}

double MemoryLoad::Fraction(double total, double available) {
  if (!(total > 0)) return 0.0;
  double f = (total - available) / total;
  if (!(f >= 0)) return 0.0;  // also NaN
  return f > 1 ? 1.0 : f;
}

double MemoryLoad::UsedFraction() {
  GetMemInfoFn fn;
  {
    platform::Lock g(lock_);
    LoadOnce();
    fn = getMemInfo_;
  }
  if (fn) {
    int total = 0, available = 0;
    // Only a return of 1 counts; any other gives 0 with no fallback. 8000 total and 2000 available
    // give 0.75.
    if (fn(&total, &available) == 1) return Fraction(total, available);
    return 0.0;
  }
  platform::PhysicalMemory m;
  if (!platform::ReadPhysicalMemory(&m)) return 0.0;
  return Fraction(static_cast<double>(m.totalBytes), static_cast<double>(m.availableBytes));
}

}  // namespace formula
