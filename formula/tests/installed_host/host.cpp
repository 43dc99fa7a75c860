// A host written for the decorated names: it loads "FormulaLib.dll" and looks its functions up
// by "_$_Name@bytes", as a Windows host would, through the platform layer. Built by
// installed_host.cmake against the installed headers and libraries only.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "formula/FormulaContext.h"
#include "formula/TokenMemory.h"
#include "formula/TradeRecord.h"
#include "platform/Library.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string err;
  void* lib = platform::LoadLibraryByName("FormulaLib.dll", argv[1], &err);
  if (!lib) {
    std::fprintf(stderr, "cannot load: %s\n", err.c_str());
    return 1;
  }
  using Series2 = float* (*)(void*, int, int, const float*, const float*);
  using NoOperand = float* (*)(void*, int, int);
  auto mean = reinterpret_cast<Series2>(platform::GetProc(lib, "_$_Mean@20"));
  auto best = reinterpret_cast<NoOperand>(platform::GetProc(lib, "_$_BestTrade@12"));
  Check(mean != nullptr, "_$_Mean@20 resolves");
  Check(best != nullptr, "_$_BestTrade@12 resolves");
  Check(reinterpret_cast<void*>(mean) == platform::GetProc(lib, "Mean"), "decorated and plain name are one function");
  Check(platform::GetProc(lib, "_$_Mean@16") == nullptr, "a wrong byte count does not resolve");
  Check(platform::GetProc(lib, "_$_NoSuchThing@12") == nullptr, "an unknown name does not resolve");
  // Every lookup must resolve before any pointer is called; otherwise the calls below would go
  // through a null pointer.
  if (failures) return 1;

  CTokenMemory memory;
  formula::SimpleContext ctx;
  ctx.tokenMemory = &memory;
  // -1e14f is the missing-value marker. With N = 4 at bar 3, the window is bars 0..3 = 1, 2,
  // missing, 4, which gives (1+2+4)/3 = 7/3. Bar 0 has fewer than 4 bars behind it, so it gets the
  // marker.
  const float x[] = {1, 2, -1e14f, 4}, n[] = {4, 4, 4, 4};
  float* r = mean(&ctx, 0, 3, x, n);
  Check(r && r[0] == -1e14f && std::fabs(r[3] - 7.0f / 3) < 1e-6f, "Mean skips the missing value");

  // The same three leading arguments as trade_reference_test's builder: 3 bars, a size of 10 and a
  // capital of 1e5.
  formula::TradeRecordBuilder builder(3, 10, 1e5);
  // A buy of 2 at 100 on bar 0, then a sell of 2 at 103 on bar 2, closes the trade: (103 − 100) ×
  // 2 × 10 = 60 at bar 2. Bar 1 has no closed trade yet, so it stays the marker.
  builder.AddFill(0, 100, 2, 1);
  builder.AddFill(2, 103, 2, -1);
  ctx.tradeRecord = builder.Build();
  // Rewinds the token memory, so BestTrade takes the buffer at index 0 again, as a recomputation
  // would.
  memory.SetNextIndex(0);
  float* b = best(&ctx, 0, 2);
  Check(b && b[1] == -1e14f && b[2] == 60.0f, "BestTrade from the host's record");
  // The registered buffers are forgotten before the library that filled them is unloaded.
  memory.Clear();
  platform::FreeLibraryHandle(lib);
  if (!failures) std::printf("host ok\n");
  return failures ? 1 : 0;
}
