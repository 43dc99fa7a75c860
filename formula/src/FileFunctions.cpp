// Values kept in an initialisation file between evaluations (section "QUORIN").
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PerBar.h"
#include "formula/Functions.h"
#include "platform/IniFile.h"
#include "platform/Library.h"

using namespace formula;

namespace {

// Every value is stored and read under this one section of the file.
constexpr char kSection[] = "QUORIN";
// Default handed to GetProfileString: a result equal to it, a stored "INV" included, means no
// entry and yields no value.
constexpr char kNoEntry[] = "INV";

std::string FilePath(const char* file) { return platform::ResolvePath(platform::ProgramDir(), file); }

// A decimal number with optional surrounding blanks; NaN for anything else (a text is no value,
// not 0).
double ParseNumber(const std::string& s) {
  const char* p = s.c_str();
  char* end = nullptr;
  // Cleared first so an ERANGE left by an earlier call is not taken for this one; overflow and
  // underflow alike give NaN.
  errno = 0;
  double v = std::strtod(p, &end);
  if (end == p || errno == ERANGE) return kNaN;
  while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
  // Trailing blanks are skipped: "2.5 \r" reads as 2.5, "2.5x" as NaN.
  return *end == '\0' ? v : kNaN;
}

}  // namespace

float* WriteFile(void* ctx, int first, int last, const char* file, const char* key, const float* x) {
  return RunFormula(ctx, first, last, {x}, [&](float* out, int a, int b) {
    bool ok = false;
    // Only bar b's value is written; every bar a..b then gets 1 if the write succeeded, else 0.
    if (file && key && *file && *key && IsValid(x[b])) {
      char text[64];
      std::snprintf(text, sizeof text, "%f", static_cast<double>(x[b]));
      ok = platform::WriteProfileString(FilePath(file), kSection, key, text);
    }
    for (int t = a; t <= b; ++t) out[t] = ok ? 1.0f : 0.0f;
  });
}

float* ReadFile(void* ctx, int first, int last, const char* file, const char* key) {
  return RunFormula(ctx, first, last, {}, [&](float* out, int a, int b) {
    double v = kNaN;
    if (file && key && *file && *key) {
      std::string s = platform::GetProfileString(FilePath(file), kSection, key, kNoEntry);
      if (s != kNoEntry) v = ParseNumber(s);
    }
    const float r = ToResult(v);
    for (int t = a; t <= b; ++t) out[t] = r;
  });
}
