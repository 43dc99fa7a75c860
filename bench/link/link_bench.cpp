// Round trip caller -> link -> simulated server -> link -> caller, against the same exchange
// over a bare OpenSSL connection measured in the same run; and messages per second one way.
#include <benchmark/benchmark.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CConnectServerSocket.h"
#include "platform/Socket.h"
#include "sim/TradeServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using kx::link::CConnectServerSocket;

// Written by BM_RoundTripBareSsl and read by BM_RoundTripLink, so the link's ratio counter appears
// only when the bare run finished earlier in the same process; if that run was skipped or filtered
// out, this stays 0 and the ratio is left out.
double g_bareP50Us = 0;
// Bare one-way rate in messages per second, shared with BM_OneWayLink in the same way; 0 means no
// ratio.
double g_bareRate = 0;

// The literal is split after each \x01 because a hex escape takes every hex digit that follows,
// and "\x0110035" would not be read as SOH followed by "10035".
const std::string kBody = "10908=q\x01" "10035=ag2612\x01";

// Each benchmark starts its own server, so no state carries over between runs. A request of type
// 11200 gets a reply of type 11250. Heartbeats go unanswered so no extra frames reach the client.
// Returns nullptr when Start fails, and callers then skip.
std::unique_ptr<kx::sim::TradeServer> StartServer() {
  auto s = std::make_unique<kx::sim::TradeServer>();
  s->SetAnswerHeartbeats(false);
  s->AddAnswer("11200", "11250", kx::sim::Soh("10901=Y|10902=0|10903=OK|10908=q|"));
  if (!s->Start()) return nullptr;
  return s;
}

// Reorders v in place. For an even count it takes the upper middle: with 4 samples, index 2 is the
// third smallest. An empty vector gives 0.
double P50(std::vector<double>& v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// A bare OpenSSL client speaking the same frames: the reference.
struct BareClient {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = nullptr;
  platform::Socket sock;
  std::string buf;
  uint32_t seq = 0;
  // Makes the TCP connection, turns on no-delay so small frames are not held back, runs the TLS
  // handshake, then logs in and waits for the "A" reply. Returns false as soon as any step fails.
  bool Connect(uint16_t port) {
    sock = platform::ConnectTcp("127.0.0.1", port, 5000);
    if (!sock.valid()) return false;
    platform::SetNoDelay(sock.fd(), true);
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, sock.fd());
    if (SSL_connect(ssl) != 1) return false;
    Send("10100", "10001=bench\x01");
    return Read("A");
  }
  void Send(const std::string& type, const std::string& body) {
    // seq is incremented before use, so the first frame carries 1.
    std::string f = kx::sim::BuildServerFrame(type, "bench", "0004", ++seq, body, true);
    SSL_write(ssl, f.data(), static_cast<int>(f.size()));
  }
  // Cuts frames from bytes already buffered before reading more, and drops frames of other types.
  // Bytes left after a match stay in buf for the next call. Returns false on a malformed frame, an
  // error, or a closed connection.
  bool Read(const std::string& type) {
    char chunk[16384];
    for (;;) {
      kx::sim::SimMessage m;
      std::string why;
      kx::sim::SimCut c = kx::sim::TakeFrame(&buf, true, &m, &why);
      if (c == kx::sim::SimCut::kFrame) {
        if (m.type == type) return true;
        continue;
      }
      if (c == kx::sim::SimCut::kBad) return false;
      int n = SSL_read(ssl, chunk, sizeof chunk);
      if (n <= 0) return false;
      buf.append(chunk, static_cast<size_t>(n));
    }
  }
  ~BareClient() {
    if (ssl) SSL_free(ssl);
    SSL_CTX_free(ctx);
  }
};

// Returns nullptr when ConnectServer reports nonzero.
std::unique_ptr<CConnectServerSocket> LinkTo(uint16_t port) {
  auto l = std::make_unique<CConnectServerSocket>();
  l->Init("127.0.0.1", port);
  l->Set("bench", "0004", 0, 1);
  if (l->ConnectServer("10001=bench\x01") != 0) return nullptr;
  char buf[kx::link::kRecvTextSize];
  l->TakeMessage(buf);  // the login answer
  return l;
}

// Polls without blocking, yielding between attempts; a negative TakeMessage means nothing is
// queued yet. Gives up after 5 seconds.
bool AwaitMessage(CConnectServerSocket& l, char* buf) {
  auto end = Clock::now() + std::chrono::seconds(5);
  while (l.TakeMessage(buf) < 0) {
    if (Clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// Each sample runs from send to the matching reply, in microseconds. The median is kept for
// BM_RoundTripLink's ratio.
void BM_RoundTripBareSsl(benchmark::State& st) {
  auto server = StartServer();
  BareClient c;
  if (!server || !c.Connect(server->port())) return st.SkipWithError("setup failed");
  std::vector<double> us;
  for (auto _ : st) {
    auto t0 = Clock::now();
    c.Send("11200", kBody);
    if (!c.Read("11250")) return st.SkipWithError("read failed");
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  g_bareP50Us = P50(us);
  st.counters["p50_us"] = g_bareP50Us;
}

void BM_RoundTripLink(benchmark::State& st) {
  auto server = StartServer();
  auto link = server ? LinkTo(server->port()) : nullptr;
  if (!link) return st.SkipWithError("setup failed");
  char buf[kx::link::kRecvTextSize];
  std::vector<double> us;
  for (auto _ : st) {
    auto t0 = Clock::now();
    link->Send(kBody.c_str(), "11200");
    if (!AwaitMessage(*link, buf)) return st.SkipWithError("no answer");
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  double p50 = P50(us);
  st.counters["p50_us"] = p50;
  // Above 1 means the link's round trip is slower than bare TLS.
  if (g_bareP50Us > 0) st.counters["p50_ratio_vs_bare_ssl"] = p50 / g_bareP50Us;
}

constexpr int kBatch = 2000;

// Each iteration sends a batch, then waits until the server has counted the running total of 11300
// messages, so every batch is delivered before the next. The rate covers the whole loop, waits
// included.
void BM_OneWayBareSsl(benchmark::State& st) {
  auto server = StartServer();
  BareClient c;
  if (!server || !c.Connect(server->port())) return st.SkipWithError("setup failed");
  size_t sent = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    for (int i = 0; i < kBatch; ++i) c.Send("11300", kBody);
    sent += kBatch;
    if (!server->WaitFor("11300", sent, 30000)) return st.SkipWithError("server did not get them");
  }
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  g_bareRate = static_cast<double>(sent) / secs;
  st.counters["msgs_per_s"] = g_bareRate;
  st.SetItemsProcessed(static_cast<int64_t>(sent));
}

void BM_OneWayLink(benchmark::State& st) {
  auto server = StartServer();
  auto link = server ? LinkTo(server->port()) : nullptr;
  if (!link) return st.SkipWithError("setup failed");
  size_t sent = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    for (int i = 0; i < kBatch; ++i)
      while (link->Send(kBody.c_str(), "11300") == kx::link::kSendQueueFull) std::this_thread::yield();
    sent += kBatch;
    if (!server->WaitFor("11300", sent, 30000)) return st.SkipWithError("server did not get them");
  }
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  double rate = static_cast<double>(sent) / secs;
  st.counters["msgs_per_s"] = rate;
  if (g_bareRate > 0) st.counters["rate_ratio_vs_bare_ssl"] = rate / g_bareRate;
  st.SetItemsProcessed(static_cast<int64_t>(sent));
}

// The references run first so the link figures can be given as ratios to them.
BENCHMARK(BM_RoundTripBareSsl)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
// Real time is used because the work spans the client, the link and the server rather than one
// thread's CPU.
BENCHMARK(BM_RoundTripLink)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
// 10 iterations of 2,000 messages send 20,000 messages per one-way run.
BENCHMARK(BM_OneWayBareSsl)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneWayLink)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
