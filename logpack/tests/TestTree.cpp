/*
 * Test helpers that build throwaway folders and log trees, run shell commands that check archives
 * with unzip and a Python zipfile script, make an offscreen QApplication, and mount small tmpfs
 * disks when running as root. TempFolder owns each folder these helpers make and removes it on
 * destruction; SmallDisk builds on one and unmounts before it is removed.
 */
#include "TestTree.h"

#include <QApplication>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace kx::logpack::testing {

namespace fs = std::filesystem;

namespace {
// Before any QApplication exists, so every test runs without a display.
[[maybe_unused]] const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

std::string Quote(const std::string& s) {
  std::string q = "'";
  // Quotes for the shell, writing each single quote as '\''; for example a'b becomes 'a'\''b'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
}  // namespace

TempFolder::TempFolder() {
  std::string tmpl = (fs::temp_directory_path() / "logpack-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place; on failure the path stays empty and the destructor does
  // nothing.
  char* made = mkdtemp(tmpl.data());
  path_ = made ? fs::path(made) : fs::path();
}

TempFolder::~TempFolder() {
  std::error_code ec;
  if (path_.empty()) return;
  // Undo any permission a test removed, so everything can go.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // A folder needs write and search permission before its entries can be removed; links are
  // skipped so nothing outside the folder is changed.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& root, const std::string& rel, const std::string& bytes) {
  fs::path p = root / rel;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteTree(const fs::path& root, const Tree& tree) {
  fs::create_directories(root);
  for (const auto& [rel, bytes] : tree) {
    if (!rel.empty() && rel.back() == '/') fs::create_directories(root / rel);
    else WriteFile(root, rel, bytes);
  }
}

int Run(const std::string& cmd, std::string* out) {
  // Adding 2>&1 puts standard error into the captured text as well.
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen((cmd + " 2>&1").c_str(), "r"), pclose);
  if (!p) return -1;
  std::string text;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p.get())) > 0) text.append(buf.data(), n);
  // Released before pclose so the unique_ptr does not close the stream a second time; -1 means the
  // command did not exit normally.
  int status = pclose(p.release());
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string UnzipTestProblems(const fs::path& archive) {
  std::string out;
  int rc = Run("unzip -t " + Quote(archive.string()), &out);
  return rc == 0 ? std::string() : "unzip -t exit " + std::to_string(rc) + ": " + out;
}

std::string ZipfileProblems(const fs::path& archive, const Tree& expected) {
  TempFolder want;
  // Folders implied by the files are entries of the archive as well.
  WriteTree(want.path(), expected);
  std::string out;
  int rc = Run("/usr/bin/python3 " + Quote(LOGPACK_ZIPCHECK) + " " + Quote(archive.string()) + " " +
                   Quote(want.path().string()),
               &out);
  // A failure with no output still gives a non-empty problem text, so callers can compare against
  // the empty string.
  return rc == 0 ? std::string() : out.empty() ? "zipcheck exit " + std::to_string(rc) : out;
}

void EnsureQtApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "logpack_tests";
  static char* argv[] = {name, nullptr};
  // A function-local static, so the application lives until the process's static destruction.
  static QApplication app(argc, argv);
}

}  // namespace kx::logpack::testing

#include <sys/mount.h>
#include <unistd.h>

#include <random>

namespace kx::logpack::testing {

SmallDisk::SmallDisk(const std::string& size, bool readOnly) {
  if (geteuid() != 0 || folder_.path().empty()) return;
  std::string opts = "size=" + size;
  // A tmpfs with a size limit, read-only when asked; mounted_ stays false when not root or when no
  // folder was made.
  mounted_ = mount("tmpfs", folder_.path().c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, opts.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts even while busy. This runs before folder_ is destroyed, so the emptied
  // mount point can then be removed.
  if (mounted_) umount2(folder_.path().c_str(), MNT_DETACH);
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

}  // namespace kx::logpack::testing

// Font lookup keeps caches for the life of the process; under LeakSanitizer they are not ours.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
