// SimTradeServer: the simulated trade server as a program for demos.
//   SimTradeServer --port N [--plain] [--login Y|N CODE TEXT] [--answer REQ ANS BODY]...
//                  [--book ACCOUNT N]
// --book holds the sample account ACCOUNT (the N-th of the sample configuration) and answers
// its queries and orders as a trade server would.
// BODY uses "|" for SOH. Runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pthread.h>
#include <vector>
#include "sim/SimAccount.h"
#include "sim/TradeServer.h"

int main(int argc, char** argv) {
  kx::sim::TradeServer::Options opt;
  struct Answer { std::string req, ans, body; };
  std::vector<Answer> answers;
  char loginResult = 'Y';
  std::string loginCode = "0", loginText = "OK";
  std::string bookAccount;
  int bookNumber = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      opt.port = static_cast<uint16_t>(std::atoi(argv[++i]));
    } else if (a == "--plain") {
      opt.scramble = false;
    } else if (a == "--login" && i + 3 < argc) {
      loginResult = argv[i + 1][0];
      loginCode = argv[i + 2];
      loginText = argv[i + 3];
      i += 3;
    } else if (a == "--answer" && i + 3 < argc) {
      answers.push_back({argv[i + 1], argv[i + 2], kx::sim::Soh(argv[i + 3])});
      i += 3;
    } else if (a == "--book" && i + 2 < argc) {
      bookAccount = argv[i + 1];
      bookNumber = std::atoi(argv[i + 2]);
      i += 2;
    } else {
      std::fprintf(stderr, "usage: %s --port N [--plain] [--login Y|N CODE TEXT] [--answer REQ ANS BODY]... [--book ACCOUNT N]\n",
                   argv[0]);
      return 2;
    }
  }
  kx::sim::TradeServer server(opt);
  server.SetLoginAnswer(loginResult, loginCode, loginText);
  for (const auto& a : answers) server.AddAnswer(a.req, a.ans, a.body);
  kx::sim::SimAccount book(kx::sim::DemoBook(bookAccount, bookNumber));
  if (!bookAccount.empty()) book.Attach(server);
  std::string err;
  if (!server.Start(&err)) {
    std::fprintf(stderr, "SimTradeServer: %s\n", err.c_str());
    return 1;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::printf("SimTradeServer listening on 127.0.0.1:%u\n", server.port());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  server.Stop();
  return 0;
}
