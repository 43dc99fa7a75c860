// Drives every formula function through its decorated-name table with operands made from the
// input: raw float bit patterns (NaN, infinities, huge and tiny values), small integers for
// windows and counts, missing markers, and bar ranges that may be reversed or negative. Text
// operands name one scratch file; for the read function the input also becomes that file.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formula/FormulaContext.h"
#include "formula/FormulaExport.h"
#include "formula/MessageSink.h"
#include "formula/TokenMemory.h"
#include "formula/TradeRecord.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = w << 8 | Byte();
    return w;
  }
  float Float() {
    uint32_t w = Word();
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
  }
};

std::string ScratchFile() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/kx_formula_fuzz.ini";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    formula::SetMessageSink([](const std::string&, const std::string&, formula::MessageIcon) {});
    return true;
  }();
  (void)quiet;
  Reader in{data, size};
  int count = 0;
  const KxFormulaExport* table = KxFormulaTable(&count);
  const KxFormulaExport& e = table[in.Byte() % count];
  const int first = static_cast<int>(in.Byte() % 80) - 4;
  const int last = static_cast<int>(in.Byte() % 80) - 4;
  const size_t len = last >= 0 ? static_cast<size_t>(last) + 1 : 1;

  std::vector<std::vector<float>> series;
  std::vector<KxOperand> ops;
  std::string path = ScratchFile(), key;
  for (const char* k = e.operands; *k; ++k) {
    KxOperand o;
    std::memset(&o, 0, sizeof o);
    if (*k == kOperandSeries) {
      const uint8_t mode = in.Byte();
      if (mode == 0xEE) {
        o.series = nullptr;  // a null series
      } else {
        std::vector<float> s(len);
        for (float& v : s) {
          if (mode % 3 == 0) v = in.Float();
          else if (mode % 3 == 1) v = static_cast<float>(static_cast<int>(in.Byte()) - 16);
          else v = in.Byte() == 0xFF ? -1e14f : static_cast<float>(in.Byte()) / 8.0f;
        }
        series.push_back(std::move(s));
        o.series = series.back().data();
      }
    } else if (*k == kOperandFloat) {
      o.scalar = in.Byte() % 2 ? in.Float() : static_cast<float>(static_cast<int>(in.Byte()) - 16) / 4.0f;
    } else if (*k == kOperandInt) {
      o.integer = static_cast<int>(in.Word());
    } else {
      if (key.empty()) {
        for (int i = 0, m = in.Byte() % 8 + 1; i < m; ++i) key.push_back(static_cast<char>(in.Byte() | 1));
        o.text = path.c_str();
      } else {
        o.text = key.c_str();
      }
    }
    ops.push_back(o);
  }
  if (std::strcmp(e.operands, "cc") == 0) {
    // The read function parses whatever the file holds.
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fprintf(f, "[QUORIN]\n%s=", key.c_str());
      std::fwrite(in.p, 1, in.n, f);
      std::fclose(f);
    }
  }

  // The trade functions read a back-test record: made from the rest of the input as raw bars and
  // fills (fill ranges, volumes, directions, prices and dates as they come), so that the
  // functions meet records no builder would make.
  std::vector<KxTradeBar> bars;
  std::vector<KxTradeFill> fills;
  KxTradeRecord record{};
  const bool trade = e.argBytes == 12 || std::strcmp(e.name, "NumProfit") == 0;
  if (trade) {
    const int barCount = in.Byte() % 90, fillCount = in.Byte() % 40;
    for (int i = 0; i < fillCount; ++i) {
      KxTradeFill f{};
      f.bar = static_cast<int32_t>(in.Byte() % 90);
      f.price = in.Byte() % 4 ? static_cast<float>(in.Byte()) + 50.0f : in.Float();
      f.volume = static_cast<int32_t>(in.Byte() % 8) - 2;
      f.direction = static_cast<int8_t>(static_cast<int>(in.Byte() % 5) - 2);
      fills.push_back(f);
    }
    for (int i = 0; i < barCount; ++i) {
      KxTradeBar b{};
      b.close = in.Byte() % 8 ? static_cast<float>(in.Byte()) + 50.0f : in.Float();
      b.date = in.Byte() % 8 ? 20260101 + i / 4 : static_cast<int32_t>(in.Word());
      b.position = static_cast<int32_t>(in.Byte() % 16) - 8;
      b.avgPrice = static_cast<float>(in.Byte()) + 50.0f;
      b.realised = static_cast<double>(static_cast<int>(in.Byte()) - 128);
      b.firstFill = static_cast<int32_t>(in.Byte() % 48) - 4;
      b.fillCount = in.Byte() % 16 ? static_cast<int32_t>(in.Byte() % 4) : static_cast<int32_t>(in.Word());
      bars.push_back(b);
    }
    record.size = in.Byte() % 16 ? sizeof record : 8;
    record.barCount = barCount;
    record.fillCount = fillCount;
    record.contractSize = in.Byte() % 2 ? 10.0 : 0.0;
    record.initialCapital = in.Byte() % 4 ? 1e5 : -1.0;
    record.bars = bars.empty() ? nullptr : bars.data();
    record.fills = fills.empty() ? nullptr : fills.data();
  }

  CTokenMemory tm;
  formula::SimpleContext ctx;
  ctx.tokenMemory = &tm;
  if (trade) ctx.tradeRecord = &record;
  float* out = KxFormulaCall(&e, &ctx, first, last, ops.data(), static_cast<int>(ops.size()));
  if (out && first >= 0 && last >= first) {
    volatile float sink = 0;
    for (int t = first; t <= last; ++t) sink = sink + out[t];  // every result bar is readable
  }
  tm.Clear();
  return 0;
}
