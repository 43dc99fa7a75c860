// Output speed of the two expanders against zlib's inflate of the same data compressed by
// zlib, on quote-history-like records: a frame-sized 32,000 bytes, 256 KiB and 1 MiB.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <vector>

#include "channel/BlockExpand.h"
#include "channel/LzwExpand.h"
#include "cipher/RatioReporter.h"
#include "support/ExpandEncoders.h"

namespace {

using kx::channel::testing::Bytes;

// Records of 32 bytes filling `size` bytes, made once per size.
const Bytes& Data(int64_t size) {
  // Each size's records are cached, so all three expanders decode the same bytes and the data is
  // built only once.
  static std::map<int64_t, Bytes> made;
  auto it = made.find(size);
  if (it == made.end())
    it = made.emplace(size, kx::channel::testing::MakeQuoteRecords(static_cast<size_t>(size) / 32, 11)).first;
  return it->second;
}

void BM_ZlibInflate(benchmark::State& state) {
  const Bytes& data = Data(state.range(0));
  // compressBound is the worst case; compress2 then shrinks packedSize to the real length, which
  // uncompress takes as its input length.
  uLongf packedSize = compressBound(data.size());
  Bytes packed(packedSize);
  compress2(packed.data(), &packedSize, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
  Bytes out(data.size());
  for (auto _ : state) {
    // n is reset on each call because uncompress overwrites it with the length it produced.
    uLongf n = out.size();
    benchmark::DoNotOptimize(uncompress(out.data(), &n, packed.data(), packedSize));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  // Packed size over original size: 8000 packed from 32000 gives 0.25, and lower means denser.
  state.counters["ratio_in_out"] = static_cast<double>(packedSize) / static_cast<double>(data.size());
}

void BM_LzwExpand(benchmark::State& state) {
  const Bytes& data = Data(state.range(0));
  // Encoding happens once, before the loop, so only expansion is timed.
  const Bytes packed = kx::channel::testing::LzwEncode(data);
  Bytes out(data.size());
  size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kx::channel::LzwExpand(packed.data(), packed.size(), out.data(), out.size(), &n));
    benchmark::ClobberMemory();
  }
  // The check after the loop uses the last call's n, so a wrong output length skips the result
  // instead of reporting a speed.
  if (n != data.size()) state.SkipWithError("expanded size differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["ratio_in_out"] = static_cast<double>(packed.size()) / static_cast<double>(data.size());
}

void BM_BlockExpand(benchmark::State& state) {
  const Bytes& data = Data(state.range(0));
  const Bytes packed = kx::channel::testing::BlockEncode(data, {.varied = false});
  // The buffer has 10 spare bytes, but the check below still requires exactly data.size() bytes
  // from the call.
  Bytes out(data.size() + 10);
  int n = 0;
  for (auto _ : state) {
    n = kx::channel::BlockExpand(out.data(), out.size(), packed.data(), packed.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  if (n != static_cast<int>(data.size())) state.SkipWithError("expanded size differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["ratio_in_out"] = static_cast<double>(packed.size()) / static_cast<double>(data.size());
}

BENCHMARK(BM_ZlibInflate)->Arg(32000)->Arg(262144)->Arg(1048576);
BENCHMARK(BM_LzwExpand)->Arg(32000)->Arg(262144)->Arg(1048576);
BENCHMARK(BM_BlockExpand)->Arg(32000)->Arg(262144)->Arg(1048576);

}  // namespace

int main(int argc, char** argv) {
  // Each ratio is zlib's CPU time over ours: LZW must at least match inflate (1.0), and the block
  // expander must be twice as fast (2.0).
  return kx::bench::RunWithRatios(argc, argv, {
      {"BM_LzwExpand/32000", "BM_ZlibInflate/32000", 1.0},
      {"BM_LzwExpand/262144", "BM_ZlibInflate/262144", 1.0},
      {"BM_LzwExpand/1048576", "BM_ZlibInflate/1048576", 1.0},
      {"BM_BlockExpand/32000", "BM_ZlibInflate/32000", 2.0},
      {"BM_BlockExpand/262144", "BM_ZlibInflate/262144", 2.0},
      {"BM_BlockExpand/1048576", "BM_ZlibInflate/1048576", 2.0},
  });
}
