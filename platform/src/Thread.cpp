/*
 * Start stops any earlier thread and resets the stop state before launching body; names are cut to
 * 15 characters, the Linux thread-name limit.
 */
#include "platform/Thread.h"

#include <pthread.h>

namespace platform {

void Thread::Start(std::function<void()> body, const std::string& name) {
  Stop();
  stopping_.store(false);
  stop_.Reset();
  t_ = std::thread([body = std::move(body), name] {
    if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    body();
  });
}

}  // namespace platform
