// The frame every formula function runs in: find the context's CTokenMemory, take the result
// buffer for `last`, check the bar range, run the body for first..last, and turn a pool error
// into a reported message and a null result so that no exception leaves the library.
#pragma once
#include <algorithm>
#include <initializer_list>
#include <new>

#include "formula/FormulaContext.h"
#include "formula/FormulaTexts.h"
#include "formula/MyException.h"
#include "formula/Series.h"
#include "formula/TokenMemory.h"

namespace formula {

// Writes kNoValue over first..last.
inline void FillNoValue(float* out, int first, int last) {
  for (int t = first; t <= last; ++t) out[t] = kNoValue;
}

// body(float* out, int first, int last) runs only for 0 <= first <= last. When one of the
// series in `required` is null the range gets kNoValue instead.
template <class Body>
float* RunFormula(void* ctx, int first, int last, std::initializer_list<const void*> required, Body&& body) {
  CTokenMemory* tm = ContextTokenMemory(ctx);
  if (!tm) return nullptr;
  try {
    float* out = tm->GetMemory(std::max(last, 0), false);
    if (!out || first < 0 || last < first) return out;
    for (const void* p : required) {
      if (!p) {
        FillNoValue(out, first, last);
        return out;
      }
    }
    body(out, first, last);
    return out;
  } catch (const CMyException& e) {
    e.ReportError(0);
    return nullptr;
  } catch (const std::bad_alloc&) {
    CMyException(text::kPoolNoMemory, 0, true).ReportError(0);
    return nullptr;
  }
}

// A value of a series at bar t, or kNoValue when the series is null.
inline float At(const float* s, int t) { return s ? s[t] : kNoValue; }

}  // namespace formula
