// epoll backend of the Poller.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Poller.h"

namespace platform {

namespace {
uint32_t ToEpoll(uint32_t events) {
  // Every registration is one-shot, so after one event the descriptor reports nothing more until
  // Rearm; EPOLLRDHUP makes a peer's shutdown show up as hangup.
  uint32_t e = EPOLLONESHOT | EPOLLRDHUP;
  if (events & Poller::kRead) e |= EPOLLIN;
  if (events & Poller::kWrite) e |= EPOLLOUT;
  return e;
}
}  // namespace

Poller::Poller() {
  fd_ = epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd_ >= 0 && wakeFd_ >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN;  // level-triggered: stays visible to every waiter while set
    ev.data.u64 = kWakeKey;
    // Registered under kWakeKey, so Wait returns the wake among the ordinary events.
    epoll_ctl(fd_, EPOLL_CTL_ADD, wakeFd_, &ev);
  }
}

Poller::~Poller() {
  if (wakeFd_ >= 0) close(wakeFd_);
  if (fd_ >= 0) close(fd_);
}

bool Poller::Add(int fd, uint64_t key, uint32_t events) {
  epoll_event ev{};
  ev.events = ToEpoll(events);
  ev.data.u64 = key;
  // ADD fails for a descriptor that is already registered, and Rearm's MOD fails for one that is
  // not.
  return epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &ev) == 0;
}

bool Poller::Rearm(int fd, uint64_t key, uint32_t events) {
  epoll_event ev{};
  ev.events = ToEpoll(events);
  ev.data.u64 = key;
  return epoll_ctl(fd_, EPOLL_CTL_MOD, fd, &ev) == 0;
}

bool Poller::Remove(int fd) { return epoll_ctl(fd_, EPOLL_CTL_DEL, fd, nullptr) == 0; }

int Poller::Wait(PollEvent* out, int max, int timeoutMs) {
  epoll_event evs[64];
  // Capped at the 64 slots of evs, so out must hold min(max, 64) entries. An EINTR restarts the
  // wait with the full timeout.
  if (max > 64) max = 64;
  int n;
  do {
    n = epoll_wait(fd_, evs, max, timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  if (n == 0) return 0;
  for (int i = 0; i < n; ++i) {
    out[i].key = evs[i].data.u64;
    out[i].readable = evs[i].events & EPOLLIN;
    out[i].writable = evs[i].events & EPOLLOUT;
    out[i].hangup = evs[i].events & (EPOLLHUP | EPOLLERR | EPOLLRDHUP);
  }
  return n;
}

void Poller::Wake() {
  // The wake descriptor stays readable for every waiter until Unwake reads the counter back to
  // zero.
  uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);
}

void Poller::Unwake() {
  // With nothing pending, the read fails at once on the non-blocking descriptor, and the failure
  // is ignored.
  uint64_t v;
  (void)!read(wakeFd_, &v, sizeof v);
}

const char* Poller::Name() const { return "epoll"; }

}  // namespace platform
