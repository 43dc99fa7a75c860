// One running copy of a program per folder (a named mutex and a search for the main window's
// title on Windows): a lock file held for the life of the process, and a local socket on which
// a later start asks the running copy to come forward, then ends.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Thread.h"

namespace platform {

class SingleInstance {
 public:
  SingleInstance() = default;
  ~SingleInstance();  // stops listening and gives up the lock
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  enum Claim {
    kFirst,   // this process holds the lock now
    kOther,   // another process holds it
    kFailed,  // the lock file cannot be opened (err says why)
  };
  // CreateMutex + GetLastError: takes the lock file lockPath (created when missing; the pid is
  // written into it for people). The lock goes with the process, however it ends.
  Claim Take(const std::string& lockPath, std::string* err = nullptr);

  // After kFirst: serves later starts on the local socket named after lockPath; each request
  // calls onRaise on the listening thread (a window queues it to its own thread). False when
  // the socket cannot be made.
  bool Listen(std::function<void()> onRaise, std::string* err = nullptr);

  // Stops serving (before whatever onRaise reaches goes away). Idempotent.
  void StopListening();

  // From a later start (FindWindow + ShowWindow): asks the holder of lockPath to come forward.
  // Retries until timeoutMs, since the holder may still be starting; true when it answered.
  static bool AskToRaise(const std::string& lockPath, uint32_t timeoutMs);

  // Requests served so far.
  int raises() const { return raises_.load(); }

 private:
  void Serve();
  int lockFd_ = -1;
  int listenFd_ = -1;
  int stopFd_ = -1;
  std::string lockPath_;
  std::function<void()> onRaise_;
  std::atomic<int> raises_{0};
  Thread thread_;
};

}  // namespace platform
