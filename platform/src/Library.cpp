/*
 * Maps a Windows-style library name and folder onto a shared object on disk and loads it through
 * dlopen. LoadLibraryByName builds "<folder>lib<name>.so" from MapLibraryName, using ProgramDir
 * when no folder is given. GetProc looks up symbols in the returned handle, sending missed
 * "@digits" names to a resolver exported by the library itself, and FreeLibraryHandle releases the
 * handle.
 */
#include "platform/Library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

namespace platform {

std::string ProgramDir() {
  char buf[PATH_MAX];
  // readlink does not NUL-terminate, so n is used as the length; a failure or an empty result
  // gives "./", and every result ends in '/'.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string p(buf, static_cast<size_t>(n));
  auto slash = p.rfind('/');
  return slash == std::string::npos ? "./" : p.substr(0, slash + 1);
}

std::string ResolvePath(const std::string& base, const std::string& name) {
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  // Backslashes become slashes first, so name "..\\lib\\x.so" with base "/opt/app" joins to
  // "/opt/app/../lib/x.so" and collapses to "/opt/lib/x.so".
  std::string joined = (!n.empty() && n[0] == '/') ? n : base + (base.empty() || base.back() == '/' ? "" : "/") + n;
  bool absolute = !joined.empty() && joined[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= joined.size()) {
    size_t j = joined.find('/', i);
    if (j == std::string::npos) j = joined.size();
    std::string seg = joined.substr(i, j - i);
    // ".." removes the previous segment; with none to remove it is kept in a relative path ("../a"
    // stays "../a") and dropped at the root ("/.." gives "/").
    if (seg == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!absolute) parts.push_back(seg);
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? "/" : "") + parts[k];
  // An empty base with an empty name yields ".".
  if (out.empty()) out = ".";
  bool trailing = !n.empty() && n.back() == '/';
  if (trailing && out.back() != '/') out += '/';
  return out;
}

std::string MapLibraryName(const std::string& dllName) {
  std::string base = dllName;
  auto slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  // The size > 4 test leaves a bare ".dll" unstripped; "C:\\bin\\Foo.DLL" maps to "libFoo.so".
  if (base.size() > 4) {
    std::string ext = base.substr(base.size() - 4);
    for (char& c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (ext == ".dll") base.resize(base.size() - 4);
  }
  return "lib" + base + ".so";
}

void* LoadLibraryByName(const std::string& dllName, const std::string& folder, std::string* err) {
  std::string dir = folder.empty() ? ProgramDir() : folder;
  if (dir.back() != '/') dir += '/';
  std::string path = dir + MapLibraryName(dllName);
  // RTLD_NOW makes unresolved symbols fail here rather than at their first call.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h && err) {
    const char* e = dlerror();
    *err = e ? e : "cannot load " + path;
  }
  return h;
}

bool IsDecoratedName(const char* name) {
  if (!name) return false;
  const char* at = std::strrchr(name, '@');
  // Accepts a non-empty prefix, then '@', then one or more digits: "Foo@8" passes, but "Foo@",
  // "@8" and "Foo@x" do not.
  if (!at || at == name || !at[1]) return false;
  for (const char* p = at + 1; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

void* GetProc(void* lib, const char* name) {
  if (!lib || !name) return nullptr;
  if (void* p = dlsym(lib, name)) return p;
  if (!IsDecoratedName(name)) return nullptr;
  using Resolver = void* (*)(const char*);
  auto resolve = reinterpret_cast<Resolver>(dlsym(lib, kDecoratedResolver));
  return resolve ? resolve(name) : nullptr;
}

void FreeLibraryHandle(void* lib) {
  if (lib) dlclose(lib);
}

}  // namespace platform
