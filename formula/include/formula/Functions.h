// The numeric and statistical formula functions. Calling convention, result buffer and range
// rules: FormulaExport.h. Shared rules:
// - A value is valid when finite and not below -1e12; a bar without a result gets kNoValue
//   (-1e14), and so does a non-finite result. A missing operand gives no value.
// - Window of N bars at bar t: bars t-N+1..t; N is read per bar from its series, truncated. Unless
//   stated otherwise: no value when N <= 0 or t < N-1, and only valid values of the window count.
// - Two-series window functions use the bars where both values are valid and need both current
//   values valid.
// - Counts, orders and lengths are range-checked before any conversion; a null series gives no
//   value over the whole range.
#pragma once
#include "formula/FormulaExport.h"

#define KX_S const float*

// arcosh X (X >= 1).
KX_FORMULA_API float* ACosh(void* ctx, int first, int last, KX_S x);
// arsinh X.
KX_FORMULA_API float* ASinh(void* ctx, int first, int last, KX_S x);
// artanh X (|X| < 1).
KX_FORMULA_API float* ATanh(void* ctx, int first, int last, KX_S x);
// cosh X.
KX_FORMULA_API float* Cosh(void* ctx, int first, int last, KX_S x);
// X rounded away from zero to an even integer (|X| < 1e12).
KX_FORMULA_API float* Even(void* ctx, int first, int last, KX_S x);
// n! for n = trunc X >= 1; 1/(1-n)! for n <= 0 (|X| < 1e12).
KX_FORMULA_API float* Fact(void* ctx, int first, int last, KX_S x);
// n!! for n = trunc X >= 1; 1 for 0 <= X < 1; none for X < 0.
KX_FORMULA_API float* FactDouble(void* ctx, int first, int last, KX_S x);
// ln Gamma(X) for X > 0.
KX_FORMULA_API float* GammaLn(void* ctx, int first, int last, KX_S x);
// Binomial coefficient of trunc n over trunc k (0 <= k <= n).
KX_FORMULA_API float* Combin(void* ctx, int first, int last, KX_S n, KX_S k);
// J_n(X), Y_n(X) (X > 0), K_n(X) (X > 0) for integer order n = trunc n >= 0.
KX_FORMULA_API float* BesselJ(void* ctx, int first, int last, KX_S x, KX_S n);
KX_FORMULA_API float* BesselY(void* ctx, int first, int last, KX_S x, KX_S n);
KX_FORMULA_API float* BesselK(void* ctx, int first, int last, KX_S x, KX_S n);

// Window statistics over the last N bars.
KX_FORMULA_API float* Mean(void* ctx, int first, int last, KX_S x, KX_S n);
KX_FORMULA_API float* HarMean(void* ctx, int first, int last, KX_S x, KX_S n);
KX_FORMULA_API float* GeoMean(void* ctx, int first, int last, KX_S x, KX_S n);
// Product of the window; N = 0: of bars 0..t; a missing value in it gives no value.
KX_FORMULA_API float* Mular(void* ctx, int first, int last, KX_S x, KX_S n);
KX_FORMULA_API float* StDev(void* ctx, int first, int last, KX_S x, KX_S n);
KX_FORMULA_API float* Drl(void* ctx, int first, int last, KX_S x, KX_S n);
KX_FORMULA_API float* Skew(void* ctx, int first, int last, KX_S x, KX_S n);
KX_FORMULA_API float* Covar(void* ctx, int first, int last, KX_S x, KX_S y, KX_S n);
KX_FORMULA_API float* Alike(void* ctx, int first, int last, KX_S x, KX_S y, KX_S n);
KX_FORMULA_API float* Rsq(void* ctx, int first, int last, KX_S x, KX_S y, KX_S n);
KX_FORMULA_API float* Beta(void* ctx, int first, int last, KX_S x, KX_S y, KX_S n);
KX_FORMULA_API float* Intercept(void* ctx, int first, int last, KX_S x, KX_S y, KX_S n);
KX_FORMULA_API float* SteYX(void* ctx, int first, int last, KX_S x, KX_S y, KX_S n);
KX_FORMULA_API float* FTest(void* ctx, int first, int last, KX_S x, KX_S y, KX_S n);
KX_FORMULA_API float* ZTest(void* ctx, int first, int last, KX_S x, KX_S mu, KX_S n);
KX_FORMULA_API float* Standardize(void* ctx, int first, int last, KX_S x, KX_S mean, float sd);

// Ordering within a window (missing values left out).
KX_FORMULA_API float* Median(void* ctx, int first, int last, KX_S x, KX_S n);
KX_FORMULA_API float* Mode(void* ctx, int first, int last, KX_S x, KX_S n);
KX_FORMULA_API float* Large(void* ctx, int first, int last, KX_S x, KX_S n, int k);
KX_FORMULA_API float* Hod(void* ctx, int first, int last, KX_S x, KX_S n);
KX_FORMULA_API float* Rank(void* ctx, int first, int last, KX_S x, KX_S n, int order);
KX_FORMULA_API float* FindHigh(void* ctx, int first, int last, KX_S x, KX_S offset, KX_S length, KX_S k);
KX_FORMULA_API float* FindLow(void* ctx, int first, int last, KX_S x, KX_S offset, KX_S length, KX_S k);
KX_FORMULA_API float* FindHighBars(void* ctx, int first, int last, KX_S x, KX_S offset, KX_S length, KX_S k);
KX_FORMULA_API float* FindLowBars(void* ctx, int first, int last, KX_S x, KX_S offset, KX_S length, KX_S k);

// Scans over earlier bars.
KX_FORMULA_API float* NewHBars(void* ctx, int first, int last, KX_S x, KX_S n);
KX_FORMULA_API float* NewLBars(void* ctx, int first, int last, KX_S x, KX_S n);
KX_FORMULA_API float* TopRange(void* ctx, int first, int last, KX_S x);
KX_FORMULA_API float* BarsSince(void* ctx, int first, int last, KX_S c);
KX_FORMULA_API float* SumBars(void* ctx, int first, int last, KX_S x, KX_S a);
KX_FORMULA_API float* Tma(void* ctx, int first, int last, KX_S x, float a, float b);
KX_FORMULA_API float* Gcd(void* ctx, int first, int last, KX_S x, KX_S n);
KX_FORMULA_API float* Lcm(void* ctx, int first, int last, KX_S x, KX_S n);

// Window statistics taken where a condition C holds at t (no value elsewhere). Missing values
// take part in DSum and DMin (a window with a gap has no sum and no minimum) and in DAverage and
// DVar (over the newest N bars where C holds; one missing value among them gives no value);
// DMax passes over them; DstDev leaves them out.
KX_FORMULA_API float* DSum(void* ctx, int first, int last, KX_S n, KX_S x, KX_S c);
KX_FORMULA_API float* DMax(void* ctx, int first, int last, KX_S n, KX_S x, KX_S c);
KX_FORMULA_API float* DMin(void* ctx, int first, int last, KX_S n, KX_S x, KX_S c);
KX_FORMULA_API float* DAverage(void* ctx, int first, int last, KX_S n, KX_S x, KX_S c);
KX_FORMULA_API float* DVar(void* ctx, int first, int last, KX_S n, KX_S x, KX_S c);
KX_FORMULA_API float* DstDev(void* ctx, int first, int last, KX_S n, KX_S x, KX_S c);

// Distributions.
KX_FORMULA_API float* NormDist(void* ctx, int first, int last, KX_S x, KX_S mu, KX_S sigma, int cumulative);
KX_FORMULA_API float* LogNormDist(void* ctx, int first, int last, KX_S x, KX_S mu, KX_S sigma);
KX_FORMULA_API float* LogInv(void* ctx, int first, int last, KX_S p, KX_S mu, KX_S sigma);
KX_FORMULA_API float* Confidence(void* ctx, int first, int last, float alpha, KX_S sd, KX_S size);
KX_FORMULA_API float* ExponDist(void* ctx, int first, int last, KX_S x, KX_S lambda, int cumulative);
KX_FORMULA_API float* GammaDist(void* ctx, int first, int last, float x, float alpha, float beta, float cumulative);
KX_FORMULA_API float* GammaInv(void* ctx, int first, int last, float p, float alpha, float beta);
KX_FORMULA_API float* BiNomDist(void* ctx, int first, int last, float k, float n, float p, float cumulative);
KX_FORMULA_API float* CritBiNom(void* ctx, int first, int last, KX_S n, KX_S p, KX_S alpha);
KX_FORMULA_API float* NegBiNomDist(void* ctx, int first, int last, KX_S f, KX_S s, KX_S p);
KX_FORMULA_API float* HypGeomDist(void* ctx, int first, int last, float k, float n, float kPop, float m);
KX_FORMULA_API float* Poisson(void* ctx, int first, int last, float x, float mean, float cumulative);

// Value of a key in section "QUORIN" of an initialisation file (relative names: the program's
// folder). WriteFile writes X at the last bar ("%f") and gives 1 at every bar, 0 on failure.
// ReadFile gives the key's decimal value at every bar; "INV", a missing key or text that is not
// a number give no value.
KX_FORMULA_API float* WriteFile(void* ctx, int first, int last, const char* file, const char* key, KX_S x);
KX_FORMULA_API float* ReadFile(void* ctx, int first, int last, const char* file, const char* key);

// Trade statistics of the back-test record named by the context (formula/TradeRecord.h); the
// definitions are in the library's documentation. No usable record, or bars beyond the record,
// give no value.
KX_FORMULA_API float* BestTrade(void* ctx, int first, int last);
KX_FORMULA_API float* BestPercent(void* ctx, int first, int last);
KX_FORMULA_API float* TWorstTrade(void* ctx, int first, int last);
KX_FORMULA_API float* TWorstPercent(void* ctx, int first, int last);
// Profit of the N-th newest closed trade (N = 1: the newest).
KX_FORMULA_API float* NumProfit(void* ctx, int first, int last, KX_S n);
KX_FORMULA_API float* NumLossTrade(void* ctx, int first, int last);
KX_FORMULA_API float* PercentWin(void* ctx, int first, int last);
KX_FORMULA_API float* SeqLoss(void* ctx, int first, int last);
KX_FORMULA_API float* MaxSeqLoss(void* ctx, int first, int last);
KX_FORMULA_API float* NumSeqLoss(void* ctx, int first, int last);
KX_FORMULA_API float* TType(void* ctx, int first, int last);
KX_FORMULA_API float* TTypeBar(void* ctx, int first, int last);
KX_FORMULA_API float* BarsSinceEntry(void* ctx, int first, int last);
KX_FORMULA_API float* CurrentEntries(void* ctx, int first, int last);
KX_FORMULA_API float* MaxContracts(void* ctx, int first, int last);
KX_FORMULA_API float* TTotalDayTrade(void* ctx, int first, int last);
KX_FORMULA_API float* TStandardDeviation(void* ctx, int first, int last);
KX_FORMULA_API float* TSharpeRatio(void* ctx, int first, int last);
KX_FORMULA_API float* MaxDrawDown(void* ctx, int first, int last);
KX_FORMULA_API float* MaxDrawDownRatio(void* ctx, int first, int last);
KX_FORMULA_API float* RiskRatio(void* ctx, int first, int last);
KX_FORMULA_API float* AvgMaxDrawDown(void* ctx, int first, int last);
KX_FORMULA_API float* PercentProfit(void* ctx, int first, int last);
KX_FORMULA_API float* WinPercent(void* ctx, int first, int last);
KX_FORMULA_API float* SiaRateOfReturn(void* ctx, int first, int last);
KX_FORMULA_API float* CiaRateOfReturn(void* ctx, int first, int last);
KX_FORMULA_API float* AvgTradeTime(void* ctx, int first, int last);
KX_FORMULA_API float* AvgWinTradesTime(void* ctx, int first, int last);

#undef KX_S
