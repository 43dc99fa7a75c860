// The flat DEPHI_* operations and the SLink object form. Nothing thrown inside may leave.
#include <cstring>
#include <new>

#include "CConnectServerSocket.h"
#include "LinkTrace.h"
#include "SslClient.h"
#include "link/LinkManager.h"

using kx::link::CConnectServerSocket;

namespace {
// No null check here: every caller tests the handle before using it.
CConnectServerSocket* L(void* h) { return static_cast<CConnectServerSocket*>(h); }

// Runs f and returns its int; any exception becomes onFault, so nothing thrown crosses into a C
// caller.
template <class F>
int Guard(int onFault, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return onFault;
  }
}
}  // namespace

extern "C" {

// The flag is ignored; a constructor that throws (for example when a link thread fails to start)
// gives null.
void* DEPHI_NewLink(bool) {
  try {
    return new CConnectServerSocket();
  } catch (...) {
    return nullptr;
  }
}

// The destructor waits for calls under way and joins the threads, so this can take a while; 1 on
// success.
int DEPHI_DelLink(void* link) {
  if (!link) return -1;
  return Guard(-1, [&] {
    delete L(link);
    return 1;
  });
}

int DEPHI_Init(void* link, const char* host, int port) {
  if (!link) return -2;
  return Guard(-2, [&] {
    L(link)->Init(host, port);
    return 0;
  });
}

int DEPHI_Set(void* link, const char* sender, const char* target, int heartbeat, int scramble) {
  if (!link) {
    kx::link::Trace("", "S_Set[Error]");
    return -1;
  }
  return Guard(-1, [&] {
    L(link)->Set(sender, target, heartbeat, scramble);
    return 0;
  });
}

int DEPHI_A(void* link, const char* body) {
  if (!link) return kx::link::kLoginConnectFailed;
  // A null handle and a thrown exception both read as a failed connection.
  return Guard(kx::link::kLoginConnectFailed, [&] { return L(link)->ConnectServer(body); });
}

int DEPHI_Send(void* link, const char* body, const char* msgType) {
  if (!link) return kx::link::kSendNullHandle;
  // A null handle has its own code; an exception is reported as a bad argument.
  return Guard(kx::link::kSendBadArgument, [&] { return L(link)->Send(body, msgType); });
}

int DEPHI_GetRecvBuffA(void* link) {
  if (!link) return -1;
  // Pops the oldest message and returns its length, throwing the text away; -1 when none is
  // waiting.
  return Guard(-1, [&] { return L(link)->TakeMessage(nullptr); });
}

int DEPHI_RecvBuff(void* link, char* buf) {
  if (!link || !buf) return -1;
  // TakeMessage copies a full kRecvTextSize bytes into buf, so buf must hold that many.
  return Guard(-1, [&] { return L(link)->TakeMessage(buf); });
}

// A null handle reports state 0.
int DEPHI_GetState(void* link) { return link ? L(link)->State() : 0; }

int DEPHI_SetNotify(void* link, int fd) {
  if (!link) return -1;
  return Guard(-1, [&] {
    L(link)->SetNotify(fd);
    return 0;
  });
}

void SSL_Init() { kx::link::InitSslLibrary(); }

void S_Test(const char* text) {
  std::string t = "[S_Test]";
  if (text) t += text;
  kx::link::Trace("", t.c_str());
}

}  // extern "C"

SLink::SLink() : handle_(nullptr) { std::memset(recvText, 0, sizeof recvText); }

SLink::~SLink() { DelLink(); }

// An earlier handle is deleted first, so calling this twice leaks nothing; 1 when the new link was
// made.
int SLink::NewLink(bool unused) {
  DelLink();
  handle_ = DEPHI_NewLink(unused);
  return handle_ ? 1 : 0;
}

int SLink::DelLink() {
  // -1 when there was no handle; the handle is cleared either way, so the destructor after DelLink
  // is harmless.
  int r = DEPHI_DelLink(handle_);
  handle_ = nullptr;
  return r;
}

int SLink::S_Init(char* host, int port) { return DEPHI_Init(handle_, host, port); }
int SLink::S_Set(char* sender, char* target, int heartbeat, int scramble) {
  return DEPHI_Set(handle_, sender, target, heartbeat, scramble);
}
// No flat DEPHI_ form exists for this, so it guards the call itself.
int SLink::S_SetProxy(int type, char* host, int port, int useAuth, char* user, char* password) {
  if (!handle_) return -1;
  return Guard(-1, [&] {
    L(handle_)->SetProxy(type, host, port, useAuth, user, password);
    return 0;
  });
}
int SLink::S_A(char* body) {
  // The SSL library is set up before every login attempt made through this object.
  kx::link::InitSslLibrary();
  return DEPHI_A(handle_, body);
}
int SLink::S_Send(char* body, char* msgType) { return DEPHI_Send(handle_, body, msgType); }
// Fills the member recvText, which the caller reads afterwards.
int SLink::GetRecvBuff() { return DEPHI_RecvBuff(handle_, recvText); }
int SLink::GetState() { return DEPHI_GetState(handle_); }
int SLink::S_SetNotify(int fd) { return DEPHI_SetNotify(handle_, fd); }

static_assert(sizeof(SLink) <= 4124, "callers reserve 4,124 bytes for an SLink");
