// A fresh folder per test, removed afterwards, with helpers to write and read files in it.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kx::relay::test {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kx_relaycfg_XXXXXX";
    // mkdtemp fills the XXXXXX with a unique suffix and creates the folder; on failure path_ stays
    // empty.
    if (mkdtemp(tmpl)) path_ = tmpl;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // Not copyable, so only one object removes the folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& rel) const { return path_ + "/" + rel; }
  void Put(const std::string& rel, const std::string& bytes) const {
    // Missing parent folders are created first, so nested relative paths such as "a/b.ini" work.
    std::filesystem::create_directories(std::filesystem::path(File(rel)).parent_path());
    std::ofstream(File(rel), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& rel) const {
    std::ifstream in(File(rel), std::ios::binary);
    // Reads the whole file as raw bytes; a file that can't be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string path_;
};

}  // namespace kx::relay::test
