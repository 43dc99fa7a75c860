// Test helpers: private folders with log files, and archive checks with real tools.
#pragma once
#include <filesystem>
#include <map>
#include <string>

namespace kx::logpack::testing {

// A new folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to root/rel ("/"-separated), creating folders.
void WriteFile(const std::filesystem::path& root, const std::string& rel, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& p);

// Relative path -> contents; a path ending in "/" is a folder.
using Tree = std::map<std::string, std::string>;
void WriteTree(const std::filesystem::path& root, const Tree& tree);

// Runs `unzip -t` on the archive; returns its output, empty when it passed.
std::string UnzipTestProblems(const std::filesystem::path& archive);
// Runs zipcheck.py (Python zipfile) against the expected tree; returns its complaints, empty
// when the archive holds exactly that tree.
std::string ZipfileProblems(const std::filesystem::path& archive, const Tree& expected);

// Runs a shell command; returns exit status, output in *out.
int Run(const std::string& cmd, std::string* out = nullptr);

// Makes sure a QApplication exists (offscreen).
void EnsureQtApp();

}  // namespace kx::logpack::testing

namespace kx::logpack::testing {

// A small tmpfs mounted on a new folder, so a test can fill a disk. Only root can mount;
// mounted() is false otherwise and the test should skip.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& size, bool readOnly = false);
  ~SmallDisk();
  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  TempFolder folder_;
  bool mounted_ = false;
};

// `n` bytes that deflate cannot shrink.
std::string RandomBytes(size_t n, unsigned seed = 1);

}  // namespace kx::logpack::testing
