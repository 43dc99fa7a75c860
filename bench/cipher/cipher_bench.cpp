// AES-128-ECB through CBlockCipher (processor instructions and table rounds) against
// OpenSSL's EVP interface, for one-block calls and 1 KiB calls.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "cipher/BlockCipher.h"
#include "cipher/RatioReporter.h"

namespace {

// The same 16-byte key goes to both implementations, so each call encrypts identical input under
// an identical key.
const uint8_t kKey[16] = {'Q', 'O', 'P', 'Z', 'M', 'T', 'V', 'C', 'X', 'N', 'A', 'B', 'Y', 'D', 'G', 'F'};

// Times one implementation path: fast picks the processor-instruction path, otherwise the table
// rounds; n is bytes per call, so 16 is one block and 1024 is 64 blocks.
void Ours(benchmark::State& state, bool fast) {
  const size_t n = static_cast<size_t>(state.range(0));
  kx::cipher::CBlockCipher c;
  c.UseFastPath(fast);
  c.MakeKey(kKey, nullptr, 16, 16);
  // Skipping here keeps the table path's speed from being reported under the instruction path's
  // name on a processor without the instructions.
  if (fast && !c.FastPathActive()) state.SkipWithError("no AES instructions on this processor");
  std::vector<uint8_t> in(n, 0x5A), out(n);
  for (auto _ : state) {
    // DoNotOptimize and ClobberMemory stop the compiler from dropping an encryption whose output
    // is never read.
    benchmark::DoNotOptimize(c.EncryptEcb(in.data(), out.data(), n));
    benchmark::ClobberMemory();
  }
  // Gives bytes per second: for 1024-byte calls, bytes equal 1024 times the iteration count.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_CBlockCipherEcb(benchmark::State& state) { Ours(state, true); }
void BM_CBlockCipherEcbTables(benchmark::State& state) { Ours(state, false); }

void BM_OpenSslEvpEcb(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, kKey, nullptr);
  // With padding off, the context handles only whole blocks, matching the ECB call it is compared
  // with.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::vector<uint8_t> in(n, 0x5A), out(n);
  int len = 0;
  for (auto _ : state) {
    // The context is reused without a final call; ECB carries no chaining, so every call does the
    // same work.
    benchmark::DoNotOptimize(EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(n)));
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

BENCHMARK(BM_OpenSslEvpEcb)->Arg(16)->Arg(1024);
BENCHMARK(BM_CBlockCipherEcb)->Arg(16)->Arg(1024);
BENCHMARK(BM_CBlockCipherEcbTables)->Arg(16)->Arg(1024);

}  // namespace

int main(int argc, char** argv) {
  // Each ratio is the OpenSSL CPU time divided by ours: a goal of 0.9 allows the instruction path
  // to be about 11% slower, and the table path gets a goal of 0, so only its figure is printed.
  return kx::bench::RunWithRatios(argc, argv, {
      {"BM_CBlockCipherEcb/16", "BM_OpenSslEvpEcb/16", 0.9},
      {"BM_CBlockCipherEcb/1024", "BM_OpenSslEvpEcb/1024", 0.9},
      {"BM_CBlockCipherEcbTables/16", "BM_OpenSslEvpEcb/16", 0},
      {"BM_CBlockCipherEcbTables/1024", "BM_OpenSslEvpEcb/1024", 0},
  });
}
