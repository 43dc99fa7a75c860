// The engine's readers of reference data: a contract file of any bytes (first byte 0) and a
// contract or trading-code answer of any text (first byte 1). A file is taken only whole and
// current, every record read stays inside its fields, and host names keep the code's digits.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "RefData.h"
#include "SafeText.h"
#include "UserFiles.h"

namespace {

constexpr std::string_view kToday = "20260309";

void CheckRecord(const KXTD_Contract& c) {
  // Every text ends inside its field.
  if (!std::memchr(c.m_szCode, '\0', sizeof c.m_szCode) || !std::memchr(c.m_szName, '\0', sizeof c.m_szName) ||
      !std::memchr(c.m_sz10034, '\0', sizeof c.m_sz10034))
    std::abort();
}

void UseStore(const std::vector<KXTD_Contract>& records) {
  kx::engine::ContractStore store;
  store.Begin(kToday);
  for (const KXTD_Contract& c : records) store.Add(c, 2026);
  if (store.Count() > records.size()) std::abort();
  for (size_t i = 0; i < store.Count(); ++i) {
    KXTD_Contract c{};
    if (!store.At(i, &c)) std::abort();
    CheckRecord(c);
    KXTD_Contract found{};
    // Two codes may share a host name ("SR405" and "SR2405"); a lookup finds one of them.
    if (store.Find(kx::engine::FieldText(c.m_szCode), &found)) CheckRecord(found);
    kx::engine::ToFractionalPrice(c, c.m_dTick);
    kx::engine::FromFractionalPrice(c, c.m_dTick, 1);
    kx::engine::MinPriceOf(c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    std::vector<KXTD_Contract> records;
    const bool ok = kx::engine::ParseContractFile(in, kToday, &records);
    if (ok && in.size() != kx::engine::kContractFileOverhead + records.size() * sizeof(KXTD_Contract)) std::abort();
    if (!ok && !records.empty()) std::abort();
    for (const KXTD_Contract& c : records) CheckRecord(c);
    UseStore(records);
    // The same bytes as a day's number mark: a mark is a mark of today and never negative.
    if (const auto mark = kx::engine::ParseNumberMark(in, kToday))
      if (*mark < 0 || in.substr(0, kToday.size()) != kToday) std::abort();
    return 0;
  }
  CTradeMsg m;
  const size_t n = std::min<size_t>(in.size(), CTradeMsg::kTextSize - 1);
  std::memcpy(m.m_szText, in.data(), n);
  m.m_nTextLen = static_cast<uint32_t>(n);
  const KXTD_Contract c = kx::engine::ContractStore::FromMessage(m, 0);
  CheckRecord(c);
  if (c.m_nDecimals < 0 || c.m_nDecimals > 400 || c.m_nKind < 1 || c.m_nKind > 3) std::abort();
  UseStore({c});
  const std::string code(kx::engine::FieldText(c.m_szCode));
  for (int year : {2000, 2009, 2026}) {
    const std::string host = kx::engine::ContractStore::HostName(code, year);
    if (host.size() != code.size() && host.size() != code.size() + 1) std::abort();
  }
  kx::engine::TradingCodeStore codes;
  const KXTD_Code k = kx::engine::TradingCodeStore::FromMessage(m);
  // Hedge types other than 1, 3 and 5 are kept under their own number but never looked up.
  const int hedge = k.m_nHedgeType;
  if (codes.Add(k) && (hedge == 1 || hedge == 3 || hedge == 5)) {
    const char* text = codes.CodeText(k.m_nExchange, k.m_nHedgeType);
    if (!text || std::strlen(text) >= sizeof k.m_szCode) std::abort();
  }
  kx::engine::ListCount list;
  list.Classify(m);
  if (list.Left() < 0) std::abort();
  return 0;
}
