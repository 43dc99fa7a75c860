/*
 * Runs a TLS server standing in for a trade server in tests. Start creates a throwaway
 * certificate, opens the listener and starts the accept thread, which gives each connection a
 * Session and a thread running SessionLoop. That loop does a non-blocking handshake, then cuts
 * reads into frames with TakeFrame and passes them to Handle. Handle records each message under m_
 * for Received and WaitFor, then sends the login reply, scripted answers and handler output
 * through Answer and Write under the session's io lock. Setters change behaviour while sessions
 * run.
 */
#include "sim/TradeServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <thread>

#include "platform/BrokenPipe.h"
#include "platform/Clock.h"
#include "platform/SocketAccept.h"

namespace kx::sim {

struct TradeServer::Session {
  platform::Socket sock;
  SSL* ssl = nullptr;
  std::mutex io;  // guards ssl and the socket for every read and write
  std::atomic<bool> closed{false};
  // Answer pre-increments this counter, so the first frame a session sends carries 34=1.
  std::atomic<uint32_t> seq{0};
  std::string account;  // tag 49 of the login; guarded by io
};

namespace {
SSL_CTX* Ctx(void* p) { return static_cast<SSL_CTX*>(p); }
constexpr uint32_t kHandshakeMs = 10000;
}  // namespace

TradeServer::TradeServer() : TradeServer(Options{}) {}
TradeServer::TradeServer(Options o) : opt_(std::move(o)) {}
TradeServer::~TradeServer() { Stop(); }

bool TradeServer::Start(std::string* err) {
  platform::IgnoreBrokenPipeSignal();
  void* key = nullptr;
  void* cert = nullptr;
  if (!MakeTestCertificate(&key, &cert, err)) return false;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  bool ok = ctx && SSL_CTX_use_certificate(ctx, static_cast<X509*>(cert)) == 1 &&
            SSL_CTX_use_PrivateKey(ctx, static_cast<EVP_PKEY*>(key)) == 1;
  // The context keeps its own references, so the generated key and certificate are released here
  // on success and failure alike.
  X509_free(static_cast<X509*>(cert));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key));
  if (!ok) {
    if (err) *err = "SSL context setup failed";
    SSL_CTX_free(ctx);
    return false;
  }
  // Lets SSL_write be retried after WANT_WRITE with a buffer at a different address.
  SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  ctx_ = ctx;
  listen_ = platform::ListenTcp(opt_.bindAddr, opt_.port, 16, err);
  // On failure ctx_ stays set, and Stop or the destructor frees it.
  if (!listen_.valid()) return false;
  // Read back from the socket so callers learn the port actually bound.
  port_ = platform::LocalPort(listen_.fd());
  acceptThread_.Start([this] { AcceptLoop(); }, "sim-accept");
  return true;
}

// The order of steps matters. Setting stopping_ ends session loops, and stopping the accept thread
// first means no session is added. DropAll shuts sockets so waiting loops notice. Session threads
// are stopped outside m_ because their Handle calls take m_. The SSL context is freed only after
// every session has freed its SSL, and a second call finds ctx_ null.
void TradeServer::Stop() {
  stopping_ = true;
  acceptThread_.Stop();
  DropAll();
  std::vector<std::unique_ptr<platform::Thread>> threads;
  {
    std::lock_guard<std::mutex> g(m_);
    threads.swap(sessionThreads_);
  }
  for (auto& t : threads) t->Stop();
  {
    std::lock_guard<std::mutex> g(m_);
    sessions_.clear();
  }
  listen_.Close();
  if (ctx_) SSL_CTX_free(Ctx(ctx_));
  ctx_ = nullptr;
}

void TradeServer::AcceptLoop() {
  while (!acceptThread_.Stopping()) {
    // The 50 ms accept timeout lets the loop notice Stop.
    platform::Socket c = platform::AcceptTcp(listen_.fd(), 50);
    if (!c.valid()) continue;
    auto s = std::make_shared<Session>();
    s->sock = std::move(c);
    if (!handshake_) continue;  // s closes the socket: the client's handshake fails
    auto t = std::make_unique<platform::Thread>();
    t->Start([this, s] { SessionLoop(s); }, "sim-session");
    std::lock_guard<std::mutex> g(m_);
    sessions_.push_back(s);
    sessionThreads_.push_back(std::move(t));
  }
}

void TradeServer::SessionLoop(std::shared_ptr<Session> s) {
  int fd = s->sock.fd();
  platform::SetNonBlocking(fd, true);
  platform::SetNoDelay(fd, true);
  {
    std::lock_guard<std::mutex> g(s->io);
    s->ssl = SSL_new(Ctx(ctx_));
    SSL_set_fd(s->ssl, fd);
  }
  // The handshake must finish within kHandshakeMs. A timeout or hard error leaves up false and
  // goes straight to cleanup.
  uint64_t deadline = platform::TickCount() + kHandshakeMs;
  bool up = false;
  while (!stopping_ && !s->closed && platform::TickCount() < deadline) {
    int e;
    {
      std::lock_guard<std::mutex> g(s->io);
      // Clears the thread's OpenSSL error queue so SSL_get_error reflects only this call.
      ERR_clear_error();
      int r = SSL_accept(s->ssl);
      if (r == 1) { up = true; break; }
      e = SSL_get_error(s->ssl, r);
    }
    if (e == SSL_ERROR_WANT_READ) platform::WaitReadable(fd, 20);
    else if (e == SSL_ERROR_WANT_WRITE) platform::WaitWritable(fd, 20);
    else break;
  }
  std::string buf;
  char chunk[16384];
  while (up && !stopping_ && !s->closed) {
    // While reading_ is off, incoming bytes stay in the socket and are handled once reading
    // resumes.
    if (!reading_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    bool pending;
    {
      std::lock_guard<std::mutex> g(s->io);
      // Decrypted bytes already buffered inside SSL do not make the socket readable, so they are
      // checked before waiting.
      pending = SSL_has_pending(s->ssl) == 1;
    }
    if (!pending && !platform::WaitReadable(fd, 20)) continue;
    int n, e = 0;
    {
      std::lock_guard<std::mutex> g(s->io);
      ERR_clear_error();
      n = SSL_read(s->ssl, chunk, sizeof chunk);
      if (n <= 0) e = SSL_get_error(s->ssl, n);
    }
    if (n <= 0) {
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) continue;
      break;
    }
    buf.append(chunk, static_cast<size_t>(n));
    // One read may hold several frames or part of one, so cutting repeats until more bytes are
    // needed.
    for (;;) {
      SimMessage m;
      std::string why;
      SimCut c = TakeFrame(&buf, opt_.scramble, &m, &why);
      if (c == SimCut::kNeedMore) break;
      if (c == SimCut::kBad) {
        ++badFrames_;
        // A bad frame discards all buffered bytes, so cutting restarts with whatever arrives next.
        buf.clear();
        break;
      }
      Handle(*s, m);
    }
  }
  s->closed = true;
  // Freeing and nulling ssl under io makes a concurrent Write see the session as gone instead of
  // using a freed SSL.
  std::lock_guard<std::mutex> g(s->io);
  if (s->ssl) SSL_free(s->ssl);
  s->ssl = nullptr;
  s->sock.Close();
}

// Returns false once the session is closed or SSL reports a hard error. With dripMs_ set, each
// SSL_write carries one byte followed by a sleep; otherwise the remainder goes at once, waiting up
// to 20 ms for writability between retries. The io lock is retaken for each step, so reads can
// interleave with a dripped frame.
bool TradeServer::Write(Session& s, const std::string& bytes) {
  int drip = dripMs_;
  size_t step = drip > 0 ? 1 : bytes.size();
  for (size_t off = 0; off < bytes.size();) {
    {
      std::lock_guard<std::mutex> g(s.io);
      if (!s.ssl || s.closed) return false;
      ERR_clear_error();
      int r = SSL_write(s.ssl, bytes.data() + off, static_cast<int>(std::min(step, bytes.size() - off)));
      if (r > 0) {
        off += static_cast<size_t>(r);
      } else {
        int e = SSL_get_error(s.ssl, r);
        if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) return false;
      }
    }
    if (drip > 0) std::this_thread::sleep_for(std::chrono::milliseconds(drip));
    else if (off < bytes.size()) platform::WaitWritable(s.sock.fd(), 20);
  }
  return true;
}

// The frame's target is the account taken from the session's login, which is empty before login.
void TradeServer::Answer(Session& s, const std::string& type, const std::string& body) {
  std::string account;
  {
    std::lock_guard<std::mutex> g(s.io);
    account = s.account;
  }
  Write(s, BuildServerFrame(type, opt_.sender, account, ++s.seq, body, opt_.scramble));
}

void TradeServer::Handle(Session& s, const SimMessage& m) {
  std::vector<std::pair<std::string, std::string>> replies;
  Handler handler;
  bool drop;
  bool dropAfter = false;
  // Counts each non-login message that arrives before a login has set the session's account.
  if (m.type != "10100") {
    std::lock_guard<std::mutex> g(s.io);
    if (s.account.empty()) ++framesBeforeLogin_;
  }
  {
    std::lock_guard<std::mutex> g(m_);
    log_.push_back(m);
    ++counts_[m.type];
    auto it = answers_.find(m.type);
    if (it != answers_.end()) replies = it->second;
    handler = handler_;
    drop = dropOn_.count(m.type) > 0;
    // dropAfter_ marks are one-shot, because erasing consumes the mark for this type.
    dropAfter = dropAfter_.erase(m.type) > 0;
    if (m.type == "10100") {
      std::string code = loginCode_, text = loginText_;
      char r = loginResult_;
      std::string who = loginAccount_.empty() ? m.Field("10001") : loginAccount_;
      // The login reply goes first, ahead of any scripted answers for the login type. Its account
      // is the configured one or the request's 10001, and the extra body is added only for a Y
      // result.
      replies.insert(replies.begin(), {"A", "10901=" + std::string(1, r) + "\x01" "10902=" + code + "\x01" "10903=" +
                                                text + "\x01" "10001=" + who + "\x01" + (r == 'Y' ? loginExtra_ : "")});
    }
  }
  // Notified after m_ is released, so WaitFor callers recheck counts_.
  received_cv_.notify_all();
  if (m.type == "10100") {
    ++logins_;
    std::lock_guard<std::mutex> g(s.io);
    s.account = m.Field("49");
  }
  // Closing here skips every answer, including the login reply.
  if (drop || (m.type == "10100" && loginClose_)) {
    s.closed = true;
    std::lock_guard<std::mutex> g(s.io);
    s.sock.Shutdown();
    return;
  }
  if (silent_) return;
  if (m.type == "10100" && loginSilent_) return;
  if (m.type == "0" && answerHeartbeats_) Answer(s, "0", "");
  if (m.type == "1") Answer(s, "0", "112=" + m.Field("112") + "\x01");
  // The handler never sees heartbeats, test requests or logins.
  if (handler && m.type != "0" && m.type != "1" && m.type != "10100") {
    auto more = handler(m);
    replies.insert(replies.end(), more.begin(), more.end());
  }
  if (dropAfter) {
    // Taken (an order is placed) but its answer dies with the connection.
    s.closed = true;
    std::lock_guard<std::mutex> g(s.io);
    s.sock.Shutdown();
    return;
  }
  // One delay covers the whole batch of replies.
  if (!replies.empty() && delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_.load()));
  for (const auto& [type, body] : replies) Answer(s, type, body);
}

void TradeServer::SetHandler(Handler h) {
  std::lock_guard<std::mutex> g(m_);
  handler_ = std::move(h);
}

void TradeServer::SetLoginExtra(const std::string& body) {
  std::lock_guard<std::mutex> g(m_);
  loginExtra_ = body;
}

void TradeServer::SetLoginAccount(const std::string& name) {
  std::lock_guard<std::mutex> g(m_);
  loginAccount_ = name;
}

void TradeServer::DropOn(const std::string& type) {
  std::lock_guard<std::mutex> g(m_);
  dropOn_.insert(type);
}

void TradeServer::DropAfterNext(const std::string& type) {
  std::lock_guard<std::mutex> g(m_);
  dropAfter_.insert(type);
}

void TradeServer::SetLoginAnswer(char result, const std::string& code, const std::string& text) {
  std::lock_guard<std::mutex> g(m_);
  loginResult_ = result;
  loginCode_ = code;
  loginText_ = text;
}

void TradeServer::AddAnswer(const std::string& req, const std::string& ans, const std::string& body) {
  std::lock_guard<std::mutex> g(m_);
  answers_[req].emplace_back(ans, body);
}

// Returns how many sessions were open when tried, whether or not their writes succeeded.
int TradeServer::Push(const std::string& type, const std::string& body) {
  std::vector<std::shared_ptr<Session>> ss;
  {
    std::lock_guard<std::mutex> g(m_);
    ss = sessions_;
  }
  int n = 0;
  for (auto& s : ss)
    if (!s->closed) {
      Answer(*s, type, body);
      ++n;
    }
  return n;
}

// Sends the bytes unframed and counts only the successful writes.
int TradeServer::SendRaw(const std::string& bytes) {
  std::vector<std::shared_ptr<Session>> ss;
  {
    std::lock_guard<std::mutex> g(m_);
    ss = sessions_;
  }
  int n = 0;
  for (auto& s : ss)
    if (!s->closed && Write(*s, bytes)) ++n;
  return n;
}

// Only marks sessions closed and shuts their sockets; each session thread then leaves its loop and
// frees its SSL.
void TradeServer::DropAll() {
  std::vector<std::shared_ptr<Session>> ss;
  {
    std::lock_guard<std::mutex> g(m_);
    ss = sessions_;
  }
  for (auto& s : ss) {
    s->closed = true;
    std::lock_guard<std::mutex> g(s->io);
    s->sock.Shutdown();
  }
}

std::vector<SimMessage> TradeServer::Received() const {
  std::lock_guard<std::mutex> g(m_);
  return log_;
}

// Waits until type has arrived at least count times in total, or the timeout passes, and reports
// whether the count was reached.
bool TradeServer::WaitFor(const std::string& type, size_t count, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> g(m_);
  return received_cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
    auto it = counts_.find(type);
    return it != counts_.end() && it->second >= count;
  });
}

int TradeServer::Connections() const {
  std::lock_guard<std::mutex> g(m_);
  int n = 0;
  for (const auto& s : sessions_) n += !s->closed;
  return n;
}

}  // namespace kx::sim
