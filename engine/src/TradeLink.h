// The engine's side of its connection: the operations of the link object it uses, behind a
// small interface so the response thread and the send path can be driven without sockets, and
// the implementation over the link library's embedded object.
#pragma once
#include <memory>

namespace kx::engine {

class LinkPort {
 public:
  virtual ~LinkPort() = default;
  virtual int NewLink() = 0;
  virtual int DelLink() = 0;
  virtual int Init(const char* host, int port) = 0;
  virtual int Set(const char* sender, const char* target, int heartbeat, int scramble) = 0;
  virtual int SetProxy(int type, const char* host, int port, int useAuth, const char* user, const char* password) = 0;
  // Connects and logs in: 0, -2 no connection, -8001 refused for good, another refusal code.
  virtual int Login(const char* body) = 0;
  // Frames and queues one request: 0 or a negative code.
  virtual int Send(const char* body, const char* msgType) = 0;
  // Takes the next received message into Received(): its length, or -1 when none.
  virtual int Take() = 0;
  virtual const char* Received() const = 0;
  // 3 while connected and logged in.
  virtual int State() = 0;
  // An eventfd the link signals when it queues a message or changes state (when it can).
  virtual void SetNotify(int fd) = 0;
  // False after DelLink until the next NewLink: a login on it could never connect.
  virtual bool Held() const { return true; }
};

// Over the link library's object form (its storage embedded in this object).
std::unique_ptr<LinkPort> MakeLibraryLink();

}  // namespace kx::engine
