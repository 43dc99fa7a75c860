// SimQuoteServer [port]: a quote server on loopback that accepts every login and answers
// test requests; ends on SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "sim/QuoteServer.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }
}  // namespace

int main(int argc, char** argv) {
  int port = argc > 1 ? std::atoi(argv[1]) : 8200;
  kx::sim::QuoteServer server;
  if (port < 0 || port > 65535 || !server.Start(static_cast<uint16_t>(port))) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  std::printf("SimQuoteServer on 127.0.0.1:%u\n", server.port());
  std::fflush(stdout);
  while (!gStop) ::pause();
  return 0;
}
