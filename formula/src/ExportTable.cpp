// The decorated-name table: "_$_" + name + "@" + argument bytes -> function, operand kinds.
#include <cstring>
#include <string_view>

#include "formula/Functions.h"

namespace {

// Three leading arguments (context, first, last) plus one per operand letter, four bytes each. For
// example, "SS" gives 4·5 = 20.
constexpr int ArgBytes(const char* operands) { return 4 * (3 + static_cast<int>(std::string_view(operands).size())); }

using Fn = void (*)();

}  // namespace

#if defined(KX_FORMULA_HAS_CALENDAR) && __has_include("formula/CalendarExports.inc")
// Makes kTable append the calendar entries.
#define KX_FORMULA_CALENDAR_TABLE 1
// Calendar functions take only series operands; their count follows from the argument bytes.
namespace kx_formula_calendar_decl {
// Maps a series-operand count to the function type used to declare each calendar export.
template <int K>
struct SeriesFn;
template <>
struct SeriesFn<1> {
  using type = float*(void*, int, int, const float*);
};
template <>
struct SeriesFn<2> {
  using type = float*(void*, int, int, const float*, const float*);
};
template <>
struct SeriesFn<3> {
  using type = float*(void*, int, int, const float*, const float*, const float*);
};
}  // namespace kx_formula_calendar_decl
// Bytes / 4 - 3 recovers the operand count, so 20 bytes give two series. A count without a
// SeriesFn specialisation does not compile.
#define KX_FORMULA_EXPORT(Name, Bytes) extern "C" kx_formula_calendar_decl::SeriesFn<(Bytes) / 4 - 3>::type Name;
#include "formula/CalendarExports.inc"
#undef KX_FORMULA_EXPORT
#endif

namespace {

// The first pass over the list checks at compile time that each entry's byte count matches its
// operand string.
#define KX_FORMULA_FN(Name, Operands, Bytes) static_assert(ArgBytes(Operands) == (Bytes), #Name " argument bytes");
#include "formula/FunctionList.inc"
#undef KX_FORMULA_FN

// Indexed by the number of series operands, so a calendar entry gets an operand string of that
// many "S".
constexpr const char* kSeriesOperands[] = {"", "S", "SS", "SSS", "SSSS"};

// The second pass builds each entry: the decorated name (a two-series Name reads "_$_Name@20"),
// the plain name, the function cast to a generic pointer type, the bytes and the operand string.
const KxFormulaExport kTable[] = {
#define KX_FORMULA_FN(Name, Operands, Bytes) {"_$_" #Name "@" #Bytes, #Name, reinterpret_cast<Fn>(&Name), (Bytes), Operands},
#include "formula/FunctionList.inc"
#undef KX_FORMULA_FN
#ifdef KX_FORMULA_CALENDAR_TABLE
#define KX_FORMULA_EXPORT(Name, Bytes) \
  {"_$_" #Name "@" #Bytes, #Name, reinterpret_cast<Fn>(&Name), (Bytes), kSeriesOperands[(Bytes) / 4 - 3]},
#include "formula/CalendarExports.inc"
#undef KX_FORMULA_EXPORT
#endif
};

constexpr int kTableSize = static_cast<int>(sizeof kTable / sizeof kTable[0]);

using S = const float*;

// One typed call per operand pattern: a 64-bit call passes floats and integers in different
// registers, so the pattern decides the function type.
float* CallTyped(const KxFormulaExport& e, void* c, int a, int b, const KxOperand* o) {
  // The operand string is compared exactly. The letters choose which field of each operand is
  // passed: S series, f scalar, i integer, c text.
  const std::string_view k = e.operands;
  auto f = e.function;
  // Each branch casts back to the function's real type before calling, because calling through the
  // generic Fn type would not pass the arguments as the function expects.
  if (k.empty()) return reinterpret_cast<float* (*)(void*, int, int)>(f)(c, a, b);
  if (k == "S") return reinterpret_cast<float* (*)(void*, int, int, S)>(f)(c, a, b, o[0].series);
  if (k == "SS") return reinterpret_cast<float* (*)(void*, int, int, S, S)>(f)(c, a, b, o[0].series, o[1].series);
  if (k == "SSS")
    return reinterpret_cast<float* (*)(void*, int, int, S, S, S)>(f)(c, a, b, o[0].series, o[1].series, o[2].series);
  if (k == "SSSS")
    return reinterpret_cast<float* (*)(void*, int, int, S, S, S, S)>(f)(c, a, b, o[0].series, o[1].series,
                                                                       o[2].series, o[3].series);
  if (k == "SSi")
    return reinterpret_cast<float* (*)(void*, int, int, S, S, int)>(f)(c, a, b, o[0].series, o[1].series, o[2].integer);
  if (k == "SSSi")
    return reinterpret_cast<float* (*)(void*, int, int, S, S, S, int)>(f)(c, a, b, o[0].series, o[1].series,
                                                                         o[2].series, o[3].integer);
  if (k == "SSf")
    return reinterpret_cast<float* (*)(void*, int, int, S, S, float)>(f)(c, a, b, o[0].series, o[1].series, o[2].scalar);
  if (k == "Sff")
    return reinterpret_cast<float* (*)(void*, int, int, S, float, float)>(f)(c, a, b, o[0].series, o[1].scalar,
                                                                            o[2].scalar);
  if (k == "fSS")
    return reinterpret_cast<float* (*)(void*, int, int, float, S, S)>(f)(c, a, b, o[0].scalar, o[1].series, o[2].series);
  if (k == "fff")
    return reinterpret_cast<float* (*)(void*, int, int, float, float, float)>(f)(c, a, b, o[0].scalar, o[1].scalar,
                                                                                o[2].scalar);
  if (k == "ffff")
    return reinterpret_cast<float* (*)(void*, int, int, float, float, float, float)>(f)(
        c, a, b, o[0].scalar, o[1].scalar, o[2].scalar, o[3].scalar);
  if (k == "ccS")
    return reinterpret_cast<float* (*)(void*, int, int, const char*, const char*, S)>(f)(c, a, b, o[0].text, o[1].text,
                                                                                        o[2].series);
  if (k == "cc")
    return reinterpret_cast<float* (*)(void*, int, int, const char*, const char*)>(f)(c, a, b, o[0].text, o[1].text);
  // A pattern not listed here makes no call and returns nullptr.
  return nullptr;
}

}  // namespace

// Linear search with strcmp, so the first matching entry wins. A null name gives nullptr.
const KxFormulaExport* KxFormulaFind(const char* decorated) {
  if (!decorated) return nullptr;
  for (const KxFormulaExport& e : kTable)
    if (std::strcmp(e.decorated, decorated) == 0) return &e;
  return nullptr;
}

// Only the raw function, for callers that make the typed call themselves.
void* KxResolveDecorated(const char* decorated) {
  const KxFormulaExport* e = KxFormulaFind(decorated);
  return e ? reinterpret_cast<void*>(e->function) : nullptr;
}

// count may be null when only the table start is wanted.
const KxFormulaExport* KxFormulaTable(int* count) {
  if (count) *count = kTableSize;
  return kTable;
}

float* KxFormulaCall(const KxFormulaExport* e, void* ctx, int first, int last, const KxOperand* ops, int count) {
  if (!e || !e->function || !e->operands) return nullptr;
  // Fewer operands than the pattern needs, or a positive count with no array, makes no call.
  // Operands beyond the pattern are ignored.
  if (static_cast<int>(std::strlen(e->operands)) > count || (count > 0 && !ops)) return nullptr;
  return CallTyped(*e, ctx, first, last, ops);
}
