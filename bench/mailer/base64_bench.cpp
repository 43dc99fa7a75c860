// Speed of encoding one attachment piece (57,000 bytes, 1,000 mail lines) against OpenSSL's
// block encoder on the same bytes, measured in the same run. The reference writes no line
// breaks, so a ratio near 1 means the line breaking costs little.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mailer/Base64.h"

namespace {

std::vector<uint8_t> Piece() {
  std::vector<uint8_t> p(57000);
  std::mt19937 rng(11);
  for (auto& b : p) b = static_cast<uint8_t>(rng());
  return p;
}

void BM_MailBase64(benchmark::State& state) {
  auto in = Piece();
  std::vector<char> out(kx::mailer::Base64EncodedSize(in.size()));
  for (auto _ : state) {
    long n = kx::mailer::Base64Encode(in.data(), in.size(), out.data(), out.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_MailBase64);

void BM_ReferenceOpenSslBase64(benchmark::State& state) {
  auto in = Piece();
  std::vector<unsigned char> out(in.size() / 3 * 4 + 8);
  for (auto _ : state) {
    int n = EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size()));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_ReferenceOpenSslBase64);

// Keeps the time per iteration of every run so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ours = reporter.times.find("BM_MailBase64");
  auto ref = reporter.times.find("BM_ReferenceOpenSslBase64");
  if (ours != reporter.times.end() && ref != reporter.times.end() && ref->second > 0)
    std::printf("ratio mail Base64 / OpenSSL EVP_EncodeBlock (CPU time per 57,000-byte piece): %.2f\n",
                ours->second / ref->second);
  benchmark::Shutdown();
  return 0;
}
