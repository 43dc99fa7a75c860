// What a caller of the engine's log pays per line: LogFile (time, cut, queue; the writer adds
// the prefix, enciphers and appends on its own thread) against writing the same line itself (prefix,
// encipher, open, append, close), as it would without the queue. CPU time of the calling thread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "LogManager.h"
#include "cipher/EngineCipher.h"
#include "cipher/RatioReporter.h"

namespace {

const std::string kText =
    "8=FIX.4.2\x01" "9=120\x01" "35=11250\x01" "10001=12345678\x01" "10901=Y\x01" "10029=1\x01"
    "10908=First\x01" "10012=20260309\x01";
constexpr int kLines = 20000;  // bounded: the queue must not outgrow what the writer drains

std::string Folder(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

void BM_LogFileQueued(benchmark::State& state) {
  const std::string folder = Folder("kx_log_bench_queued");
  platform::ManualClock clock;
  kx::engine::CKXLogManager log(clock);
  log.SetLogFolder(folder);
  log.Start();
  for (auto _ : state) benchmark::DoNotOptimize(log.LogFile(kx::engine::kDailyLog, kText, 1));
  log.Drain(60000);  // after the timed loop: the writer's work is not the caller's
}

void BM_LogLineWrittenByCaller(benchmark::State& state) {
  const std::string folder = Folder("kx_log_bench_direct");
  kx::cipher::CBlockCipher cipher;
  kx::cipher::InitEngineCipher(cipher);
  platform::ManualClock clock;
  const std::string path = kx::engine::CKXLogManager::FileName(folder, 0, clock.Local());
  uint8_t block[kx::cipher::kLogLineMaxBytes];
  for (auto _ : state) {
    const auto now = clock.Local();
    char prefix[32];
    const int pl = std::snprintf(prefix, sizeof prefix, "\r\n%02d:%02d:%02d ", now.hour, now.minute, now.second);
    const std::string line = std::string(prefix, static_cast<size_t>(pl)) + kText;
    const int n = kx::cipher::EncipherLogLine(cipher, line.data(), line.size(), block, sizeof block);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(::write(fd, block, static_cast<size_t>(n)));
    ::close(fd);
  }
}

BENCHMARK(BM_LogFileQueued)->Iterations(kLines);
BENCHMARK(BM_LogLineWrittenByCaller)->Iterations(kLines);

}  // namespace

int main(int argc, char** argv) {
  return kx::bench::RunWithRatios(argc, argv, {{"BM_LogFileQueued/iterations:20000",
                                                "BM_LogLineWrittenByCaller/iterations:20000", 0}});
}
