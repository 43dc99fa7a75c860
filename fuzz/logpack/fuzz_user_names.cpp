// Registers arbitrary display and folder names (split at the first NUL) and checks that an
// accepted folder name can only ever name one folder directly under "Users".
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "logpack/LogUsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nul = in.find('\0');
  std::string_view display = nul == std::string_view::npos ? in : in.substr(0, nul);
  std::string_view folder = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);

  kx::logpack::LogUserList list;
  bool added = list.Add(display, folder);
  auto users = list.Snapshot();
  if (users.size() != (added ? 1u : 0u)) std::abort();
  if (!added) return 0;
  const auto& u = users[0];
  if (u.display.size() > kx::logpack::kMaxUserText || u.folder.size() > kx::logpack::kMaxUserText) std::abort();
  namespace fs = std::filesystem;
  fs::path base("/p/Users");
  fs::path joined = (base / u.folder).lexically_normal();
  if (joined.parent_path() != base || joined.filename() != fs::path(u.folder)) std::abort();
  return 0;
}
