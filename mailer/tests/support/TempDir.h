// A fresh folder under the test's working folder, removed again at the end.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kx::mailer::testing {

class TempDir {
 public:
  explicit TempDir(const std::string& name) {
    path_ = (std::filesystem::current_path() / "mailer_tmp" / (name + "_" + std::to_string(::getpid()))).string() + "/";
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Ends in "/".
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kx::mailer::testing
