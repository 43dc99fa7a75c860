// The receive paths of the codec against the least any parser does with the same bytes, measured
// in the same run:
//  - client messages (parse + verify + unscramble + index) in 1,400-byte receives, with the pass
//    the processor picks and with each narrower instruction set;
//  - trade-link frames (cut + unscramble + checksum);
// the reference copies each receive into a packet-sized buffer, finds every SOH and sums the bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "RatioReporter.h"
#include "protocol/FixPacket.h"
#include "protocol/FixStream.h"
#include "protocol/FrameCut.h"
#include "protocol/WireConstants.h"
#include "protocol/WireMessage.h"

namespace {

using kx::wire::SimdLevel;

constexpr size_t kReceive = 1400;

std::string ClientStream() {
  std::string s;
  for (int i = 0; i < 32; ++i) {
    s += kx::fix::EncodeWire("11700", "acct01", "0003",
                             {{"10285", "acct01"}, {"10030", "1"}, {"10035", "rb2605"}, {"10036", "1"},
                              {"10038", "B"}, {"10039", "O"}, {"10057", "3"}, {"10058", "3567.0"},
                              {"10067", std::to_string(100000 + i)}, {"10908", std::to_string(i)},
                              {"10903", std::string(static_cast<size_t>(i * 7 % 180), 'z')}},
                             static_cast<uint32_t>(i + 1));
  }
  return s;
}

std::string ServerStream() {
  std::string s;
  for (int i = 0; i < 32; ++i) {
    char f[4096];
    kx::fix::BuiltFrame b;
    const std::string body = "10901=Y\x01" "10902=0\x01" "10903=OK\x01" "10908=" + std::to_string(i) +
                             "\x01" "10285=acct01\x01" "10035=rb2605\x01" "10903=" +
                             std::string(static_cast<size_t>(i * 7 % 180), 'z') + "\x01";
    if (!kx::fix::BuildFrame(kx::fix::kServerLink, f, sizeof f, "11250", "u001", "0004", static_cast<uint32_t>(i + 1),
                             body, {2026, 1, 5, 1, 30, 0}, &b))
      return {};
    kx::wire::Scramble(f + b.regionBegin, b.regionEnd - b.regionBegin);
    s.append(f, b.length);
  }
  return s;
}

void ParseClient(benchmark::State& st, SimdLevel level) {
  const std::string s = ClientStream();
  kx::fix::FixPacket p;
  for (auto _ : st) {
    p.Clear();
    for (size_t base = 0; base < s.size(); base += kReceive) {
      const size_t n = std::min(kReceive, s.size() - base);
      if (kx::fix::FeedStream(
              p, s.data() + base, n,
              [](kx::fix::FixPacket& m) {
                benchmark::DoNotOptimize(kx::fix::View(m).Value(3));  // the type, as the worker reads it
                return true;
              },
              level) != 0)
        st.SkipWithError("parse failed");
    }
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.size()));
  st.counters["simd"] = static_cast<double>(kx::wire::UsableSimdLevel(level));
}
void BM_ParseClientMessages(benchmark::State& st) { ParseClient(st, kx::wire::BestSimdLevel()); }
void BM_ParseClientMessagesSsse3(benchmark::State& st) { ParseClient(st, SimdLevel::kSsse3); }
void BM_ParseClientMessagesScalar(benchmark::State& st) { ParseClient(st, SimdLevel::kScalar); }

// The trade link's receive: frames cut from 1,400-byte reads, each opened in place.
void BM_CutServerFrames(benchmark::State& st) {
  const std::string s = ServerStream();
  std::string work;
  for (auto _ : st) {
    std::string pending;
    for (size_t base = 0; base < s.size(); base += kReceive) {
      pending.append(s, base, std::min(kReceive, s.size() - base));
      size_t off = 0;
      for (;;) {
        kx::fix::CutInfo info;
        if (kx::fix::CutFrame(kx::fix::kServerLink, pending.data() + off, pending.size() - off, &info) !=
            kx::fix::CutResult::kFrame)
          break;
        char* f = pending.data() + off + info.skip;
        if (!kx::fix::OpenFrame(f, info, true)) st.SkipWithError("bad checksum");
        benchmark::DoNotOptimize(info.msgType);
        off += info.skip + info.length;
      }
      pending.erase(0, off);
    }
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.size()));
}

// The least any parser does with the same receives: copy each into a packet-sized buffer, find
// every SOH and sum the bytes.
void ReferenceScan(benchmark::State& st, const std::string& s) {
  char buf[4096];
  for (auto _ : st) {
    unsigned sum = 0;
    for (size_t base = 0; base < s.size(); base += kReceive) {
      const size_t take = std::min(kReceive, s.size() - base);
      std::memcpy(buf, s.data() + base, take);
      const char* q = buf;
      const char* e = buf + take;
      while ((q = static_cast<const char*>(std::memchr(q, 1, static_cast<size_t>(e - q))))) ++q;
      for (size_t i = 0; i < take; ++i) sum += static_cast<unsigned char>(buf[i]);
    }
    benchmark::DoNotOptimize(sum);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.size()));
}
void BM_ReferenceScan(benchmark::State& st) { ReferenceScan(st, ClientStream()); }
void BM_ReferenceScanServer(benchmark::State& st) { ReferenceScan(st, ServerStream()); }

}  // namespace

BENCHMARK(BM_ParseClientMessages);
BENCHMARK(BM_ParseClientMessagesSsse3);
BENCHMARK(BM_ParseClientMessagesScalar);
BENCHMARK(BM_ReferenceScan);
BENCHMARK(BM_CutServerFrames);
BENCHMARK(BM_ReferenceScanServer);

int main(int argc, char** argv) {
  return kx::bench::RunWithRatios(argc, argv,
                                  {{"BM_ParseClientMessages", "BM_ReferenceScan", 0.3},
                                   {"BM_ParseClientMessagesSsse3", "BM_ReferenceScan", 0},
                                   {"BM_ParseClientMessagesScalar", "BM_ReferenceScan", 0},
                                   {"BM_CutServerFrames", "BM_ReferenceScanServer", 0}});
}
