// A simulated trade server for tests and demos: an SSL server on loopback that speaks the
// framed, scrambled tag-value link, accepts the "10100" login, answers heartbeats and test
// requests, and follows a small script.
//
// Script (all calls are thread-safe and take effect for the next message):
//   SetLoginAnswer('Y'|'N', code, text)    answer to "10100" (default Y, 0, "OK")
//   SetLoginSilent(true)                  never answer the login
//   AddAnswer(req, ans, body)             answer every request of type req with (ans, body);
//                                         several answers for one req go out in order
//   SetSilent(true)                       answer nothing, send nothing (a dead server)
//   SetDripMs(ms)                         send every byte as its own write, ms apart
//   Push(type, body) / SendRaw(bytes)     to every logged-in connection
//   DropAll()                             close every connection at once
//   SetHandshake(false)                   accept TCP and close before the SSL handshake
//   SetReading(false)                     stop reading (the client's writes back up)
//   SetHandler(fn)                        replies computed per message (after AddAnswer's)
//   SetLoginExtra(body)                   fields appended to the login answer
//   SetLoginClose(true)                   close the connection when the login arrives
//   SetLoginAccount(name)                 answer the login with another 10001 (a wrong account)
//   SetDelayMs(ms)                        wait before every answer
//   DropOn(type)                          close the connection when a message of type arrives
//   DropAfterNext(type)                   handle the next message of type, then close the
//                                         connection instead of answering it (once)
// Observation: Received(), WaitFor(type, count, ms), Logins(), BadFrames(),
// FramesBeforeLogin() (messages that came on a connection before its login).
// Bodies are fields each ending with SOH; Soh("a=1|b=2|") writes them readably.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <set>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Socket.h"
#include "platform/Thread.h"
#include "sim/SimFrames.h"

namespace kx::sim {

class TradeServer {
 public:
  struct Options {
    std::string bindAddr = "127.0.0.1";
    uint16_t port = 0;        // 0 = any free port
    bool scramble = true;
    std::string sender = "0004";
  };

  TradeServer();
  explicit TradeServer(Options o);
  ~TradeServer();
  TradeServer(const TradeServer&) = delete;
  TradeServer& operator=(const TradeServer&) = delete;

  // Creates the certificate, binds and starts accepting. False with *err on failure.
  bool Start(std::string* err = nullptr);
  void Stop();
  uint16_t port() const { return port_; }

  void SetLoginAnswer(char result, const std::string& code, const std::string& text);
  void SetLoginSilent(bool on) { loginSilent_ = on; }
  void AddAnswer(const std::string& requestType, const std::string& answerType, const std::string& body);
  void SetSilent(bool on) { silent_ = on; }
  void SetDripMs(int ms) { dripMs_ = ms; }
  void SetHandshake(bool on) { handshake_ = on; }
  void SetAnswerHeartbeats(bool on) { answerHeartbeats_ = on; }
  void SetReading(bool on) { reading_ = on; }
  using Handler = std::function<std::vector<std::pair<std::string, std::string>>(const SimMessage&)>;
  void SetHandler(Handler h);
  void SetLoginExtra(const std::string& body);
  void SetLoginClose(bool on) { loginClose_ = on; }
  void SetLoginAccount(const std::string& name);
  void SetDelayMs(int ms) { delayMs_ = ms; }
  void DropOn(const std::string& type);
  void DropAfterNext(const std::string& type);
  // Number of connections the data went to.
  int Push(const std::string& type, const std::string& body);
  int SendRaw(const std::string& bytes);
  void DropAll();

  std::vector<SimMessage> Received() const;
  // Waits until at least count messages of type have arrived in total.
  bool WaitFor(const std::string& type, size_t count, uint32_t timeoutMs) const;
  int Logins() const { return logins_; }
  int BadFrames() const { return badFrames_; }
  int FramesBeforeLogin() const { return framesBeforeLogin_; }
  int Connections() const;

 private:
  struct Session;
  void AcceptLoop();
  void SessionLoop(std::shared_ptr<Session> s);
  void Handle(Session& s, const SimMessage& m);
  bool Write(Session& s, const std::string& bytes);
  void Answer(Session& s, const std::string& type, const std::string& body);

  Options opt_;
  uint16_t port_ = 0;
  void* ctx_ = nullptr;  // SSL_CTX
  platform::Socket listen_;
  platform::Thread acceptThread_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex m_;  // guards the script, sessions and the received log
  mutable std::condition_variable received_cv_;
  char loginResult_ = 'Y';
  std::string loginCode_ = "0";
  std::string loginText_ = "OK";
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> answers_;
  std::vector<SimMessage> log_;
  std::map<std::string, size_t> counts_;  // messages received per type
  Handler handler_;
  std::string loginExtra_;
  std::string loginAccount_;
  std::set<std::string> dropOn_;
  std::set<std::string> dropAfter_;  // one-shot: handled, then the connection closes unanswered
  std::vector<std::shared_ptr<Session>> sessions_;
  std::vector<std::unique_ptr<platform::Thread>> sessionThreads_;

  std::atomic<bool> loginSilent_{false};
  std::atomic<bool> silent_{false};
  std::atomic<int> dripMs_{0};
  std::atomic<bool> handshake_{true};
  std::atomic<bool> answerHeartbeats_{true};
  std::atomic<bool> reading_{true};
  std::atomic<bool> loginClose_{false};
  std::atomic<int> delayMs_{0};
  std::atomic<int> logins_{0};
  std::atomic<int> badFrames_{0};
  std::atomic<int> framesBeforeLogin_{0};
};

// A self-signed certificate and key made in memory (EC P-256), for SSL test servers.
// Returns false with *err on failure. Out-parameters receive an EVP_PKEY* and X509* the
// caller frees.
bool MakeTestCertificate(void** pkey, void** x509, std::string* err);

}  // namespace kx::sim
