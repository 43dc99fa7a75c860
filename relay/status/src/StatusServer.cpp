/*
 * Serves the relay's status over loopback HTTP from one background thread, on a port read from the
 * ini file. Publish renders each snapshot into JSON and Prometheus text and swaps both in under
 * mu_. Serve accepts one connection at a time, and Answer reads a single request head, replies
 * from those texts under the same lock and shuts the connection. Stop wakes the blocked accept by
 * shutting the listener, then joins the thread.
 */
#include "relay/status/StatusServer.h"

#include <cerrno>

#include "platform/IniFile.h"
#include "platform/SocketAccept.h"
#include "relay/status/StatusRequest.h"

namespace kx::relay {

namespace {
// Each receive waits at most this long. With only one serving thread, a silent client holds up the
// next client by about this much.
constexpr uint32_t kRequestTimeoutMs = 2000;
constexpr uint32_t kAnswerTimeoutMs = 2000;

// Content-Length always gives the body size, also for HEAD where withBody is false. extra must end
// in its own CRLF.
std::string Reply(const char* status, const char* type, const std::string& body, bool withBody,
                  const char* extra = "") {
  std::string r = std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra +
                  "Cache-Control: no-store\r\n\r\n";
  if (withBody) r += body;
  return r;
}
}  // namespace

uint16_t ConfiguredStatusPort(const std::string& iniPath, std::string* problem) {
  platform::IniFile ini;
  if (ini.Load(iniPath) != platform::IniFile::LoadResult::kOk) return 0;
  if (!ini.HasKey(kStatusPortSection, kStatusPortKey)) return 0;
  const int port = ini.ReadIntStrict(kStatusPortSection, kStatusPortKey, -1);
  // An explicit 0 turns the endpoint off without any problem message.
  if (port == 0) return 0;
  if (port < 1 || port > 65535) {
    if (problem)
      *problem = std::string(kStatusPortKey) + "=" + ini.ReadString(kStatusPortSection, kStatusPortKey, "") +
                 " is not a port; the status endpoint stays off";
    return 0;
  }
  return static_cast<uint16_t>(port);
}

bool StatusServer::Start(uint16_t port, std::string* err) {
  listen_ = platform::ListenTcp("127.0.0.1", port, 8, err);
  if (!listen_.valid()) return false;
  // With port 0 the system picks the port, so the port actually bound is read back into port_.
  port_ = platform::LocalPort(listen_.fd());
  thread_.Start([this] { Serve(); }, "status");
  return true;
}

void StatusServer::Publish(const StatusFacts& facts) {
  std::string json = StatusJson(facts);
  std::string metrics = StatusPrometheus(facts);
  // Both texts are rendered before the lock is taken. The guard is destroyed before the locals, so
  // the old texts are freed after unlocking and Answer waits only for the swaps.
  std::lock_guard<std::mutex> lock(mu_);
  json_.swap(json);
  metrics_.swap(metrics);
}

void StatusServer::Stop() {
  if (!thread_.Running()) return;
  // Stopping is requested before the shutdown, so Serve sees Stopping when its accept fails. The
  // listener is closed only after Join, so its descriptor is never closed under the serving
  // thread.
  thread_.RequestStop();
  listen_.Shutdown();  // wakes the accept
  thread_.Join();
  listen_.Close();
}

void StatusServer::Serve() {
  while (!thread_.Stopping()) {
    int error = 0;
    platform::Socket conn = platform::AcceptWaiting(listen_.fd(), &error);
    if (!conn.valid()) {
      if (thread_.Stopping()) break;
      // Out of descriptors or a connection reset before it was taken: try again shortly.
      if (thread_.WaitStop(error == EMFILE || error == ENFILE ? 200 : 10)) break;
      continue;
    }
    Answer(conn);
  }
}

void StatusServer::Answer(platform::Socket& conn) {
  std::string head;
  StatusRequest req;
  StatusRequest::Result r = StatusRequest::kIncomplete;
  char buf[2048];
  // Reads until the head is complete or invalid. Any receive error or time-out drops the
  // connection with no reply. ParseStatusRequest turns an endless head into kInvalid, so the loop
  // ends.
  while (r == StatusRequest::kIncomplete) {
    size_t got = 0;
    if (platform::RecvSome(conn.fd(), buf, sizeof buf, kRequestTimeoutMs, &got) != platform::IoResult::Ok) return;
    head.append(buf, got);
    r = ParseStatusRequest(head, &req);
  }
  std::string reply;
  if (r == StatusRequest::kInvalid) {
    reply = Reply("400 Bad Request", "text/plain; charset=utf-8", "bad request\n", true);
  } else if (req.method != "GET" && req.method != "HEAD") {
    reply = Reply("405 Method Not Allowed", "text/plain; charset=utf-8", "read-only\n", true, "Allow: GET, HEAD\r\n");
  } else {
    const bool body = req.method == "GET";
    std::lock_guard<std::mutex> lock(mu_);
    if (req.path == "/status" || req.path == "/")
      reply = Reply("200 OK", "application/json; charset=utf-8", json_, body);
    else if (req.path == "/metrics")
      reply = Reply("200 OK", "text/plain; version=0.0.4; charset=utf-8", metrics_, body);
    else
      reply = Reply("404 Not Found", "text/plain; charset=utf-8", "not found\n", body);
  }
  platform::SendAll(conn.fd(), reply.data(), reply.size(), kAnswerTimeoutMs);
  conn.Shutdown();
}

}  // namespace kx::relay
