// How formula functions are exported and found.
//
// Every function is a plain C function
//     float* Name(void* ctx, int first, int last, <operands...>)
// ctx: the engine's evaluation record (see FormulaContext.h); first, last: the bars to compute,
// both inclusive. Operands follow in the documented order, each one of
//     const float*  a series read at bar t (or earlier bars),
//     float         a scalar, the same for every bar,
//     int           an integer,
//     const char*   a NUL-terminated text (file and key names).
// Result: a buffer of at least last + 1 floats from the context's CTokenMemory; bars first..last
// hold results (kNoValue for "no value"), other bars keep what the buffer held. A first bar below
// 0 or a last bar before the first writes nothing. nullptr when ctx names no CTokenMemory or the
// buffer could not be had (the pool's error has then been reported). No function throws.
//
// A host that knows the functions by their decorated names ("_$_" + name + "@" + 4 x the number
// of arguments, e.g. "_$_Mean@20") resolves them with KxFormulaFind. Because a 64-bit call passes
// floats and integers in different registers, each entry also names its operand kinds, and
// KxFormulaCall makes a correctly typed call from a generic operand list.
#pragma once
#include <cstddef>

#define KX_FORMULA_API extern "C" __attribute__((visibility("default")))

// Operand kind letters of KxFormulaExport::operands.
inline constexpr char kOperandSeries = 'S';
inline constexpr char kOperandFloat = 'f';
inline constexpr char kOperandInt = 'i';
inline constexpr char kOperandText = 'c';

struct KxFormulaExport {
  const char* decorated;  // "_$_Mean@20"
  const char* name;       // "Mean": the plain exported symbol
  void (*function)();     // the function, to be cast to its real type
  int argBytes;           // 4 x (3 + operand count)
  const char* operands;   // one kind letter per operand, e.g. "SS"
};

union KxOperand {
  const float* series;
  float scalar;
  int integer;
  const char* text;
};

// The function exported under a decorated name, or nullptr. Thread-safe (the table is constant).
KX_FORMULA_API const KxFormulaExport* KxFormulaFind(const char* decorated);
// The function of a decorated name as an address, or nullptr: the resolver the platform layer's
// GetProc asks when a host looks a function up by its decorated name.
KX_FORMULA_API void* KxResolveDecorated(const char* decorated);
// The whole table; *count receives its length.
KX_FORMULA_API const KxFormulaExport* KxFormulaTable(int* count);
// Calls e->function with ctx, first, last and the first strlen(e->operands) entries of ops, each
// read as the kind its letter names. nullptr when e or ops is null, count is too small or the
// operand pattern is one this build cannot call.
KX_FORMULA_API float* KxFormulaCall(const KxFormulaExport* e, void* ctx, int first, int last,
                                    const KxOperand* ops, int count);

// Declares the export of a function whose operands are all series (the calendar functions):
// argBytes = 4 x (3 + number of series).
// Used as an X-macro: #define KX_FORMULA_EXPORT(Name, ArgBytes) ... then include a list.
