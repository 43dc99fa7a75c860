/*
 * Turns chosen signals into bytes through a self-pipe: the handler writes the signal number into a
 * non-blocking pipe, and Wait polls the read end and returns the number read, or 0. The pipe is
 * process-wide, so g_taken allows one installed StopSignals at a time. The destructor resets its
 * signals to default, closes the pipe and frees the slot.
 */
#include "platform/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace platform {

namespace {
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_taken{false};

extern "C" void OnStopSignal(int sig) {
  // write may change errno, which the interrupted code could be reading, so it is restored.
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  (void)!write(g_pipe[1], &b, 1);  // non-blocking: a full pipe already says "stop"
  errno = saved;
}
}  // namespace

bool StopSignals::Install(std::initializer_list<int> signals) {
  if (installed_ || g_taken.exchange(true)) return false;
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_taken = false;
    return false;
  }
  installed_ = true;
  for (int sig : signals) {
    // Signals beyond the capacity of signals_ are ignored; one whose sigaction fails is not
    // recorded, so it is not reset later.
    if (count_ == static_cast<int>(sizeof signals_ / sizeof signals_[0])) break;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(sig, &sa, nullptr) == 0) signals_[count_++] = sig;
  }
  return true;
}

int StopSignals::Wait(uint32_t timeoutMs) {
  if (!installed_) return 0;
  pollfd p{g_pipe[0], POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, static_cast<int>(timeoutMs));
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return 0;
  unsigned char b = 0;
  return ::read(g_pipe[0], &b, 1) == 1 ? b : 0;
}

int StopSignals::fd() const { return installed_ ? g_pipe[0] : -1; }

StopSignals::~StopSignals() {
  if (!installed_) return;
  for (int i = 0; i < count_; ++i) std::signal(signals_[i], SIG_DFL);
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
  g_taken = false;
}

}  // namespace platform
