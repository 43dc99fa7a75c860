// The calendar formula functions. Calling convention, result buffer and range rules:
// formula/FormulaExport.h. Every operand is a series read at bar t; a bar whose operand is
// missing (below -1e12, NaN, infinite) or not a valid date gets kNoValue (-1e14), and a null
// series gives kNoValue over the whole range. Date numbers are Y * 10000 + M * 100 + D read by
// truncation; what Y counts from is given per function.
#pragma once
#include "formula/FormulaExport.h"

// Signed days from date `a` to date `b` (negative when b is earlier); Y = year - 2000, 0..99.
KX_FORMULA_API float* DateDiff(void* ctx, int first, int last, const float* a, const float* b);

// Day (1..30) of the Chinese lunar month; Y = year - 2000, 0..50.
KX_FORMULA_API float* LDay(void* ctx, int first, int last, const float* date);

// Number (1..24) of the solar term falling on the date, 0 when none; Y = year - 1900, 1..150.
KX_FORMULA_API float* LSolarTerm(void* ctx, int first, int last, const float* date);

// Date number of solar term `term` (1..24, truncated) in the current local year (1901..2050),
// read from the system clock once per call; Y = year - 1900 before 2000, year - 2000 from 2000.
KX_FORMULA_API float* LSolarTermDate(void* ctx, int first, int last, const float* term);

// Date number minus the date number of the last solar term on or before the date (0 on a term
// day, a difference of date numbers, not of days); before the year's first term it is measured
// from term 24 of the year before. Y = year - 2000, 0..50; February 29 is never valid.
KX_FORMULA_API float* LSolarTermDay(void* ctx, int first, int last, const float* date);
