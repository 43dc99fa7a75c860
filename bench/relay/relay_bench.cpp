// The relay's hot paths against plain references measured in the same run:
//  - parse + verify + unscramble + index of client messages vs a memchr-and-sum scan;
//  - the client send path (queue, complete, scramble, send) vs plain send of the same bytes;
//  - day-log lines through the mapped file vs fwrite.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // counting operator new wraps malloc
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "TradingClient.h"
#include "protocol/FixPacket.h"
#include "protocol/FixStream.h"
#include "protocol/WireMessage.h"
#include "relay/OrderRelayCore.h"

// Counts every operator new call in the process. Relaxed ordering is enough because only the
// running total is read. BM_ParseClientMessages reads it to report allocations made after warm-up.
static std::atomic<uint64_t> g_allocs{0};
// This replaces the global operator new. A zero-byte request becomes one byte, so malloc still
// returns a distinct pointer. If malloc fails, it throws bad_alloc as the language requires.
void* operator new(size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both forms of delete free the memory that the malloc above returned; the sized form ignores the
// size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// Builds 32 order messages (type 11700) into one string, numbered 1 to 32. Fields 10067 and 10908
// differ per message. Field 10903 is i * 7 mod 180 bytes of 'z' (for example, i = 30 gives 30
// bytes), so message lengths vary and messages straddle the 1,400-byte receive boundaries.
std::string Stream() {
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

// Receives of 1,400 bytes fed the way the client worker feeds them.
void BM_ParseClientMessages(benchmark::State& st) {
  const std::string s = Stream();
  kx::fix::FixPacket p;
  uint64_t before = 0;
  for (auto _ : st) {
    // The baseline is taken inside the first iteration, so allocations from Stream, the packet and
    // the framework's setup are not counted.
    if (before == 0) before = g_allocs.load();
    // Resets any partial message so every iteration parses the stream from its start.
    p.Clear();
    for (size_t base = 0; base < s.size(); base += 1400) {
      // Every receive is 1,400 bytes except the last, which takes what remains.
      const size_t n = std::min<size_t>(1400, s.size() - base);
      // A nonzero result from FeedStream marks the run as failed. The callback returns true for
      // every message.
      if (kx::fix::FeedStream(p, s.data() + base, n, [](kx::fix::FixPacket& m) {
            benchmark::DoNotOptimize(kx::fix::View(m).Value(3));  // the type, as the worker reads it
            return true;
          }) != 0)
        st.SkipWithError("parse failed");
    }
  }
  // Allocations summed over all iterations since the baseline.
  const double allocs = static_cast<double>(g_allocs.load() - before);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.size()));
  st.counters["allocs_after_warmup"] = allocs;
  // Average encoded size of the 32 messages.
  st.counters["msg_bytes_avg"] = static_cast<double>(s.size()) / 32.0;
}

// The least any parser does with the same receives: copy each into a packet-sized buffer, find
// every SOH and sum the bytes.
void BM_ReferenceScan(benchmark::State& st) {
  const std::string s = Stream();
  // Large enough for any 1,400-byte receive.
  char buf[4096];
  for (auto _ : st) {
    unsigned sum = 0;
    for (size_t base = 0; base < s.size(); base += 1400) {
      const size_t take = std::min<size_t>(1400, s.size() - base);
      std::memcpy(buf, s.data() + base, take);
      const char* q = buf;
      const char* e = buf + take;
      while ((q = static_cast<const char*>(std::memchr(q, 1, static_cast<size_t>(e - q))))) ++q;
      // The byte sum goes to DoNotOptimize, which keeps the copy and the scan from being optimised
      // away.
      for (size_t i = 0; i < take; ++i) sum += static_cast<unsigned char>(buf[i]);
    }
    benchmark::DoNotOptimize(sum);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.size()));
}

// Messages per iteration in both send benchmarks, so their items-per-second figures compare
// directly.
constexpr int kBatch = 2000;

// Messages through the relay's send thread to one client on loopback.
void BM_RelayClientSend(benchmark::State& st) {
  kx::relay::RelayOptions o;
  o.programDir = "/tmp/relaybench/";
  o.bindAddress = "127.0.0.1";
  // Port 0 lets the system choose a free port, which relay.port() then reports.
  o.port = 0;
  kx::relay::OrderRelayCore relay(o);
  relay.Start();
  kx::sim::TradingClient c;
  c.Connect("127.0.0.1", relay.port());
  // Logging in as "b1" creates the session that the loop below looks for.
  c.Send("A", {{"10001", "b1"}}, "b1");
  c.WaitFor("A", 3000);
  auto& ctx = relay.context();
  kx::relay::ClientSession* s = nullptr;
  // Scans slots 1 through kMaxClients inclusive; the last session named "b1" wins, and s stays
  // null when there is none.
  for (int i = 1; i <= kx::relay::kMaxClients; ++i)
    if (std::string(ctx.sessions[i]->name) == "b1") s = ctx.sessions[i];
  kx::fix::FixPacket p;
  // The reply is built once and queued kBatch times per iteration.
  kx::fix::BeginReply(p, "11250", true, "b1", "OK", "0", ctx.Now());
  kx::fix::AddField(p, "10908", "12345");
  kx::fix::AddField(p, "10285", "acct01");
  kx::fix::FinishMessage(p);
  std::string probe = kx::fix::EncodeWire("11250", "0003", "b1", {{"10901", "Y"}}, 1);
  // Each queued message is counted as the packet's used length less 9; the receive loop waits for
  // kBatch times this.
  const size_t approx = p.used() - 9;
  char buf[65536];
  for (auto _ : st) {
    size_t want = 0;
    for (int i = 0; i < kBatch; ++i) {
      // Spins until the queue accepts the packet, so a full queue slows the sender instead of
      // dropping messages.
      while (!ctx.QueueToClient(*s, p)) {}
      want += approx;
    }
    size_t got = 0;
    // Reads on the client until the expected byte count arrives; a closed or failed socket (n <=
    // 0) ends the wait early.
    while (got < want) {
      ssize_t n = ::recv(c.fd(), buf, sizeof buf, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  st.SetItemsProcessed(st.iterations() * kBatch);
}

void BM_PlainSend(benchmark::State& st) {
  // A listener on a free port, a client connected to it, and the accepted server-side socket that
  // does the sending.
  platform::Socket l = platform::ListenTcp("127.0.0.1", 0, 5);
  platform::Socket c = platform::ConnectTcp("127.0.0.1", platform::LocalPort(l.fd()), 2000);
  platform::Socket a(::accept(l.fd(), nullptr, nullptr));
  platform::SetNoDelay(a.fd(), true);
  kx::fix::FixPacket p;
  kx::fix::BeginReply(p, "11250", true, "b1", "OK", "0", {2026, 1, 1, 9, 0, 0});
  kx::fix::AddField(p, "10908", "12345");
  kx::fix::AddField(p, "10285", "acct01");
  kx::fix::FinishMessage(p);
  // Completes the message once, outside the timed loop, so each timed send is a plain write of len
  // bytes.
  int len = kx::fix::CompleteForSend(p.data, p.used(), p.pos9End, p.pos34Eq, p.pos34End, 1);
  char buf[65536];
  std::thread reader;
  for (auto _ : st) {
    size_t want = static_cast<size_t>(len) * kBatch;
    // A reader thread drains the client side while the main thread sends, so full socket buffers
    // do not stall SendAll.
    std::thread r([&] {
      size_t got = 0;
      while (got < want) {
        ssize_t n = ::recv(c.fd(), buf, sizeof buf, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
    });
    for (int i = 0; i < kBatch; ++i) platform::SendAll(a.fd(), p.data, static_cast<size_t>(len), 2000);
    // Joining before the next iteration keeps two readers from sharing buf.
    r.join();
  }
  st.SetItemsProcessed(st.iterations() * kBatch);
}

void BM_LogLinesMapped(benchmark::State& st) {
  // Starts every run with an empty log directory.
  std::filesystem::remove_all("/tmp/relaybench-log");
  platform::ManualClock clock;
  kx::relay::RelayContext ctx(clock);
  kx::relay::TMyThread_Log log(ctx, "/tmp/relaybench-log");
  const std::string line(80, 'l');
  for (auto _ : st) {
    for (int i = 0; i < 1000; ++i) ctx.Log(line);
    // The 1,000 queued lines are written out inside the timed loop.
    log.Drain();
  }
  log.Stop();
  st.SetItemsProcessed(st.iterations() * 1000);
}

void BM_LogLinesFwrite(benchmark::State& st) {
  std::FILE* f = std::fopen("/tmp/relaybench-fwrite.log", "wb");
  platform::ManualClock clock;
  const std::string line(80, 'l');
  for (auto _ : st) {
    for (int i = 0; i < 1000; ++i) {
      // Each line gets the same timestamp prefix and CRLF ending, so the reference builds the same
      // bytes per line.
      std::string s = platform::FormatLogTime(clock.Local()) + line + "\r\n";
      std::fwrite(s.data(), 1, s.size(), f);
    }
    // Flushing per iteration keeps stdio buffering from hiding write cost outside the timing.
    std::fflush(f);
  }
  std::fclose(f);
  st.SetItemsProcessed(st.iterations() * 1000);
}

}  // namespace

BENCHMARK(BM_ParseClientMessages);
BENCHMARK(BM_ReferenceScan);
// Real time is used because the work runs on other threads, which the main thread's CPU time would
// miss.
BENCHMARK(BM_RelayClientSend)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_PlainSend)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_LogLinesMapped);
BENCHMARK(BM_LogLinesFwrite);

int main(int argc, char** argv) {
  // Pairs each benchmark with its reference and a bound for RunWithRatios. The send pair's names
  // carry the suffixes that MinTime and UseRealTime add to registered names.
  return kx::bench::RunWithRatios(argc, argv,
                                  {{"BM_ParseClientMessages", "BM_ReferenceScan", 0.5},
                                   {"BM_RelayClientSend/min_time:0.500/real_time", "BM_PlainSend/min_time:0.500/real_time", 0.7},
                                   {"BM_LogLinesMapped", "BM_LogLinesFwrite", 1.0}});
}
