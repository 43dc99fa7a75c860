// Starts a real peer (a packaged proxy) for a test and stops it by its process id.
#pragma once
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"

extern char** environ;

namespace kx::link::testing {

// A port that was free a moment ago on 127.0.0.1.
inline uint16_t FreePort() {
  platform::Socket s = platform::ListenTcp("127.0.0.1", 0, 1);
  return platform::LocalPort(s.fd());
}

inline bool HaveProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kxlinkXXXXXX";
    path_ = ::mkdtemp(tmpl) ? tmpl : "/tmp";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string Write(const std::string& name, const std::string& text) const {
    std::string p = path_ + "/" + name;
    std::ofstream(p) << text;
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class PeerProcess {
 public:
  // Runs argv[0] with argv and waits (up to 5 s) until port accepts connections.
  bool Start(const std::vector<std::string>& argv, uint16_t port) {
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    // Standard input is a pipe held open until Stop: some servers end at end of input.
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    stdinWrite_ = in[1];
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid_, a[0], &fa, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    if (rc != 0) { pid_ = -1; return false; }
    for (int i = 0; i < 250; ++i) {
      if (platform::ConnectTcp("127.0.0.1", port, 200).valid()) return true;
      int st;
      if (waitpid(pid_, &st, WNOHANG) == pid_) { pid_ = -1; return false; }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  ~PeerProcess() { Stop(); }
  void Stop() {
    if (stdinWrite_ >= 0) ::close(stdinWrite_);
    stdinWrite_ = -1;
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      int st;
      if (waitpid(pid_, &st, WNOHANG) == pid_) { pid_ = -1; return; }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdinWrite_ = -1;
};

}  // namespace kx::link::testing
