#include "TradeLink.h"

#include <mutex>
#include <shared_mutex>

#include "link/LinkManager.h"

namespace kx::engine {
namespace {

// The engine keeps room for a link object of at most this size.
static_assert(sizeof(SLink) <= 4124);

class LibraryLink final : public LinkPort {
 public:
  ~LibraryLink() override { link_.DelLink(); }
  // A server change replaces the handle while the response thread or a host thread may be
  // sending or asking the state: replacing takes the handle exclusively, using it shares it.
  // A login is not covered, so deleting a link still aborts one in progress.
  int NewLink() override {
    std::unique_lock<std::shared_mutex> g(handleLock_);
    const int r = link_.NewLink(true);
    if (notifyFd_ >= 0) link_.S_SetNotify(notifyFd_);
    return r;
  }
  int DelLink() override {
    std::unique_lock<std::shared_mutex> g(handleLock_);
    link_.S_SetNotify(-1);
    return link_.DelLink();
  }
  int Init(const char* host, int port) override { return link_.S_Init(const_cast<char*>(host), port); }
  int Set(const char* sender, const char* target, int heartbeat, int scramble) override {
    return link_.S_Set(const_cast<char*>(sender), const_cast<char*>(target), heartbeat, scramble);
  }
  int SetProxy(int type, const char* host, int port, int useAuth, const char* user, const char* password) override {
    return link_.S_SetProxy(type, const_cast<char*>(host), port, useAuth, const_cast<char*>(user),
                            const_cast<char*>(password));
  }
  int Login(const char* body) override { return link_.S_A(const_cast<char*>(body)); }
  int Send(const char* body, const char* msgType) override {
    std::shared_lock<std::shared_mutex> g(handleLock_);
    return link_.S_Send(const_cast<char*>(body), const_cast<char*>(msgType));
  }
  int Take() override {
    std::shared_lock<std::shared_mutex> g(handleLock_);
    return link_.GetRecvBuff();
  }
  const char* Received() const override { return link_.recvText; }
  int State() override {
    std::shared_lock<std::shared_mutex> g(handleLock_);
    return link_.GetState();
  }
  bool Held() const override {
    std::shared_lock<std::shared_mutex> g(handleLock_);
    return link_.handle() != nullptr;
  }
  void SetNotify(int fd) override {
    std::unique_lock<std::shared_mutex> g(handleLock_);
    notifyFd_ = fd;
    link_.S_SetNotify(fd);
  }

 private:
  mutable std::shared_mutex handleLock_;
  SLink link_;
  int notifyFd_ = -1;
};

}  // namespace

std::unique_ptr<LinkPort> MakeLibraryLink() { return std::make_unique<LibraryLink>(); }

}  // namespace kx::engine
