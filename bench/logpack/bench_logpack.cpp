// Speed of the export's two stages, each against a plain reference measured in the same run:
//  - packing a staging folder vs deflating the same bytes in memory with zlib (the floor);
//  - copying the day's files vs std::filesystem::copy_file of the same files.
// The counter "ratio" is our time divided by the reference's time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "logpack/CZipImplement.h"
#include "logpack/LogCollector.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Creates a unique temporary folder and writes the given number of log files under program/Log.
// Each file reaches at least bytesEach bytes, and its last line may run past that. The files are
// named with the same day string the collector is given. The text is also kept in memory so the
// reference compresses the same bytes without reading the disk. The destructor removes the folder
// and ignores errors.
struct Fixture {
  fs::path root;
  std::vector<std::string> contents;
  Fixture(int files, size_t bytesEach) {
    std::string tmpl = (fs::temp_directory_path() / "logpack-bench-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    for (int i = 0; i < files; ++i) {
      std::string s;
      // The numbers change from line to line, so the text is not a single repeated line.
      for (int line = 0; s.size() < bytesEach; ++line)
        s += "09:" + std::to_string(10 + line % 50) + ":00 123 order " + std::to_string(line * 7919 % 100003) +
             " SR" + std::to_string(805 + i) + " filled " + std::to_string(line % 17) + "\r\n";
      fs::create_directories(root / "program/Log");
      std::ofstream(root / "program/Log" / ("20260307_" + std::to_string(i) + ".log"), std::ios::binary) << s;
      contents.push_back(std::move(s));
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Each iteration times our pack, including constructing the packer, then zlib on the same
// contents; both totals are summed across iterations. A ratio above 1 means packing is slower.
// Bytes per iteration: 16 files × 262,144 = 4,194,304.
void BM_PackVsInMemoryDeflate(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)), 256 * 1024);
  double ours = 0, ref = 0;
  std::vector<Bytef> out;
  for (auto _ : state) {
    auto t0 = Clock::now();
    kx::logpack::CZipImplement zip(0);
    if (zip.Pack(f.root / "program", f.root / "out.zip", nullptr) != 0) state.SkipWithError("pack failed");
    auto t1 = Clock::now();
    for (const auto& c : f.contents) {
      // compressBound gives the worst-case size; compress2 then lowers n to the size actually
      // written.
      uLongf n = compressBound(static_cast<uLong>(c.size()));
      out.resize(n);
      compress2(out.data(), &n, reinterpret_cast<const Bytef*>(c.data()), static_cast<uLong>(c.size()), Z_DEFAULT_COMPRESSION);
      benchmark::DoNotOptimize(out.data());
    }
    auto t2 = Clock::now();
    ours += Seconds(t1 - t0);
    ref += Seconds(t2 - t1);
  }
  state.counters["ratio"] = ours / ref;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 256 * 1024);
}
BENCHMARK(BM_PackVsInMemoryDeflate)->Arg(16)->Unit(benchmark::kMillisecond);

// The plan is built once, outside the timing. Both destination folders are removed each iteration
// because copy_file by default fails on an existing file. b/Log is created first because copy_file
// does not create folders.
void BM_CopyVsCopyFile(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)), 256 * 1024);
  kx::logpack::LogCollector collector(f.root / "program", "20260307");
  auto plan = collector.Plan({});
  double ours = 0, ref = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove_all(f.root / "a", ec);
    fs::remove_all(f.root / "b", ec);
    auto t0 = Clock::now();
    auto r = kx::logpack::LogCollector::Copy(plan, f.root / "a", nullptr);
    auto t1 = Clock::now();
    fs::create_directories(f.root / "b/Log");
    for (const auto& item : plan.files) fs::copy_file(item.source, f.root / "b" / item.relative, ec);
    auto t2 = Clock::now();
    // Checked after the timing, so the check does not count toward either side.
    if (r.copied != static_cast<int>(plan.files.size())) state.SkipWithError("copy failed");
    ours += Seconds(t1 - t0);
    ref += Seconds(t2 - t1);
  }
  state.counters["ratio"] = ours / ref;
}
BENCHMARK(BM_CopyVsCopyFile)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
