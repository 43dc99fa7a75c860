// Frames per second through a logged-in quotation connection (the receive thread cuts and
// queues, the terminal takes them with the frame operation and sleeps when there are none) against a raw socket read of the
// same bytes from the same kind of sender, measured in the same run and given as a ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "QuoteNet.h"
#include "platform/SocketAccept.h"
#include "sim/QuoteServer.h"

namespace {

using kx::sim::QBytes;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 20000;
double g_rawRate = 0;

QBytes Stream(size_t dataBytes) {
  QBytes out;
  for (int i = 0; i < kFrames; ++i) {
    QBytes d(dataBytes, static_cast<uint8_t>(i));
    QBytes f = kx::sim::QFrame(100, d);
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

void BM_RawSocketRead(benchmark::State& st) {
  const QBytes stream = Stream(static_cast<size_t>(st.range(0)));
  platform::Socket listener = platform::ListenTcp("127.0.0.1", 0, 4);
  uint16_t port = platform::LocalPort(listener.fd());
  platform::Socket client = platform::ConnectTcp("127.0.0.1", port, 2000);
  platform::Socket server = platform::AcceptTcp(listener.fd(), 2000);
  platform::SetNoDelay(server.fd(), true);
  std::vector<uint8_t> buf(32768);
  double secs = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    std::thread sender([&] { platform::SendAll(server.fd(), stream.data(), stream.size(), 20000); });
    size_t got = 0;
    while (got < stream.size()) {
      size_t n = 0;
      if (platform::RecvSome(client.fd(), buf.data(), buf.size(), 5000, &n) != platform::IoResult::Ok) break;
      got += n;
    }
    sender.join();
    secs += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  double rate = kFrames * static_cast<double>(st.iterations()) / secs;
  st.counters["frames_per_s"] = rate;
  g_rawRate = rate;
}

void BM_ChannelFrames(benchmark::State& st) {
  const QBytes stream = Stream(static_cast<size_t>(st.range(0)));
  kx::sim::QuoteServer server;
  if (!server.Start()) {
    st.SkipWithError("no server");
    return;
  }
  char tmpl[] = "/tmp/kxchbenchXXXXXX";
  std::string dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
  std::ofstream(dir + "/config.ini") << "[SYSTEM]\nTcpPort=" << server.port() << "\nCEI_Addr=127.0.0.1\nSystemDir=" << dir
                                     << "\n";
  double secs = 0;
  {
    kx::channel::QuoteNet net(dir);
    if (net.OpenChannel() != 1 || net.CheckNameAndPWDExWhenLogOn("u", "p", "6.1.008", 0, 0, 0, 0) != 0) {
      st.SkipWithError("no login");
      return;
    }
    std::vector<char> buf(32772);
    for (auto _ : st) {
      auto t0 = Clock::now();
      std::thread sender([&] { server.Send(1, stream); });
      int taken = 0;
      auto deadline = Clock::now() + std::chrono::seconds(20);
      while (taken < kFrames) {
        short len = 0;
        if (net.GetFrame(kx::channel::kQuote, buf.data(), &len) == 1) {
          ++taken;
          continue;
        }
        // A terminal that has nothing to do sleeps until a frame is there, as the raw reader
        // sleeps in its poll.
        if (Clock::now() >= deadline) break;
        net.socket(kx::channel::kQuote).WaitReceived(5);
      }
      sender.join();
      secs += std::chrono::duration<double>(Clock::now() - t0).count();
      if (taken < kFrames) st.SkipWithError("frames lost");
    }
    net.ReleaseAll();
  }
  std::filesystem::remove_all(dir);
  double rate = kFrames * static_cast<double>(st.iterations()) / secs;
  st.counters["frames_per_s"] = rate;
  if (g_rawRate > 0) st.counters["ratio_vs_raw_read"] = rate / g_rawRate;
}

}  // namespace

// Each reference runs right before the channel figure it is compared with.
BENCHMARK(BM_RawSocketRead)->Arg(60)->Iterations(30)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelFrames)->Arg(60)->Iterations(30)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSocketRead)->Arg(1000)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelFrames)->Arg(1000)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
