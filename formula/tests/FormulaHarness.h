// A small host for the formula functions in tests: an evaluation record naming a CTokenMemory,
// operands built from plain values, and calls by decorated name through the export table.
#pragma once
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "formula/FormulaContext.h"
#include "formula/FormulaExport.h"
#include "formula/Series.h"
#include "formula/TokenMemory.h"

namespace formula::testing {

using Series = std::vector<float>;
struct Text {
  std::string s;
};
using Operand = std::variant<Series, float, int, Text, std::nullptr_t>;

class FormulaHost {
 public:
  FormulaHost() { ctx_.tokenMemory = &tm_; }
  ~FormulaHost() { tm_.Clear(); }
  void* Context() { return &ctx_; }
  CTokenMemory& Memory() { return tm_; }

  // Calls the function of `decorated` for bars first..last and returns bars 0..last of its result
  // (empty when it returned nullptr). Fails the test when the name does not resolve.
  std::vector<float> Call(const std::string& decorated, int first, int last, const std::vector<Operand>& ops) {
    const KxFormulaExport* e = KxFormulaFind(decorated.c_str());
    if (!e) {
      ADD_FAILURE() << "no export " << decorated;
      return {};
    }
    std::vector<KxOperand> raw(ops.size());
    for (size_t i = 0; i < ops.size(); ++i) {
      KxOperand& r = raw[i];
      std::memset(&r, 0, sizeof r);
      if (auto* s = std::get_if<Series>(&ops[i])) r.series = s->data();
      else if (auto* f = std::get_if<float>(&ops[i])) r.scalar = *f;
      else if (auto* n = std::get_if<int>(&ops[i])) r.integer = *n;
      else if (auto* t = std::get_if<Text>(&ops[i])) r.text = t->s.c_str();
      else r.series = nullptr;
    }
    tm_.SetNextIndex(0);
    float* out = KxFormulaCall(e, &ctx_, first, last, raw.data(), static_cast<int>(raw.size()));
    if (!out) return {};
    return std::vector<float>(out, out + (last >= 0 ? last + 1 : 1));
  }

 private:
  CTokenMemory tm_;
  SimpleContext ctx_;
};

// "no value" for expectations.
inline constexpr float kNone = kNoValue;

}  // namespace formula::testing
