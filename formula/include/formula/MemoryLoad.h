// The system's memory use, asked of the desktop library's GetMemInfo when it can be loaded and
// taken from the system's physical memory status otherwise.
#pragma once
#include <string>

#include "platform/Sync.h"

namespace formula {

class MemoryLoad {
 public:
  // int GetMemInfo(int* totalKb, int* availableKb): 1 with both set, 0 when unknown.
  using GetMemInfoFn = int (*)(int*, int*);

  // folder: where "DeskCommon.dll" is looked for (empty = the running program's folder).
  explicit MemoryLoad(std::string folder = {});
  ~MemoryLoad();
  MemoryLoad(const MemoryLoad&) = delete;
  MemoryLoad& operator=(const MemoryLoad&) = delete;

  // (total - available) / total in [0, 1]; 0 when the total is 0 or nothing can be read.
  double UsedFraction();
  // True once the desktop library and its GetMemInfo were found (the first call loads it).
  bool UsesDeskLibrary();

  // The ratio rule on its own, for figures from either source.
  static double Fraction(double total, double available);

 private:
  void LoadOnce();

  std::string folder_;
  platform::CriticalSection lock_;  // guards the members below
  bool tried_ = false;
  void* lib_ = nullptr;
  GetMemInfoFn getMemInfo_ = nullptr;
};

}  // namespace formula
