/*
 * Reads host facts from Linux pseudo-files: physical memory from /proc/meminfo with sysinfo as
 * fallback, DMI serial strings from a given directory, and a 32-bit serial for the root file
 * system. ParseMemInfo, CleanDmiValue and SerialFromUuid work on text alone; the Read functions do
 * the file access. The memory and volume readers zero their output first, so a false return leaves
 * no stale figures.
 */
#include "platform/SysInfo.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace platform {

namespace {

// Reads at most cap bytes of a small text file; empty when it cannot be opened.
std::string ReadSmallFile(const std::string& path, size_t cap) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  // A read may overshoot cap by up to one buffer, hence the resize below; e.g. cap 256 on a
  // 300-byte file reads 300 and trims to 256.
  while (out.size() < cap) {
    size_t n = std::fread(buf, 1, sizeof buf, f);
    if (n == 0) break;
    out.append(buf, n);
  }
  std::fclose(f);
  if (out.size() > cap) out.resize(cap);
  return out;
}

// Value of "Key:   1234 kB" in kB; false when absent or not a number.
bool FindKb(std::string_view text, std::string_view key, uint64_t* kb) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    // Only a whole, case-sensitive key followed directly by ':' matches, so a MemFreeX line is not
    // taken for MemFree; lines split on '\n' only.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
    size_t i = key.size() + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // The first matching line decides; a non-number there returns false without searching further.
    if (i >= line.size() || line[i] < '0' || line[i] > '9') return false;
    uint64_t v = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
      unsigned d = static_cast<unsigned>(line[i] - '0');
      // v*10+d fits only while v <= (max-d)/10, so a longer number returns false instead of
      // wrapping.
      if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
      v = v * 10 + d;
    }
    *kb = v;
    return true;
  }
  return false;
}

// Saturates instead of wrapping; e.g. 16384 kB gives 16777216 bytes.
uint64_t KbToBytes(uint64_t kb) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  return kb > kMax / 1024 ? kMax : kb * 1024;
}

}  // namespace

// MemTotal is required. Available prefers MemAvailable, then MemFree, else 0. E.g. MemTotal
// 8000000 kB with MemAvailable 9000000 kB gives both figures 8192000000 bytes.
bool ParseMemInfo(std::string_view text, PhysicalMemory* out) {
  if (!out) return false;
  *out = {};
  uint64_t total = 0, avail = 0;
  if (!FindKb(text, "MemTotal", &total)) return false;
  if (!FindKb(text, "MemAvailable", &avail) && !FindKb(text, "MemFree", &avail)) avail = 0;
  out->totalBytes = KbToBytes(total);
  // A kernel never reports more available than installed; keep the figures consistent anyway.
  out->availableBytes = KbToBytes(avail < total ? avail : total);
  return true;
}

// If /proc/meminfo is unreadable or has no MemTotal, sysinfo is used. Free plus buffer RAM then
// counts as available, scaled by mem_unit, which is taken as 1 when zero.
bool ReadPhysicalMemory(PhysicalMemory* out) {
  if (!out) return false;
  *out = {};
  std::string text = ReadSmallFile("/proc/meminfo", 64 * 1024);
  if (!text.empty() && ParseMemInfo(text, out)) return true;
  struct sysinfo si {};
  if (sysinfo(&si) != 0 || si.totalram == 0) return false;
  uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  out->totalBytes = static_cast<uint64_t>(si.totalram) * unit;
  uint64_t avail = static_cast<uint64_t>(si.freeram + si.bufferram) * unit;
  out->availableBytes = avail < out->totalBytes ? avail : out->totalBytes;
  return true;
}

// Keeps printable ASCII up to the first newline or NUL, drops '|', control and non-ASCII bytes,
// and trims spaces at both ends before cutting to maxLen. E.g. "  AB|C 12 " followed by a newline
// becomes "ABC 12".
std::string CleanDmiValue(std::string_view raw, size_t maxLen) {
  std::string out;
  for (char c : raw) {
    if (c == '\n' || c == '\0') break;
    if (c < 32 || c > 126 || c == '|') continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  size_t lead = 0;
  while (lead < out.size() && out[lead] == ' ') ++lead;
  out.erase(0, lead);
  if (out.size() > maxLen) out.resize(maxLen);
  return out;
}

// A missing file gives an empty string; each value is capped at 31 characters after cleaning.
DmiSerials ReadDmiSerials(const std::string& dmiDir) {
  DmiSerials s;
  s.biosSerial = CleanDmiValue(ReadSmallFile(dmiDir + "/product_serial", 256), 31);
  s.boardSerial = CleanDmiValue(ReadSmallFile(dmiDir + "/board_serial", 256), 31);
  return s;
}

// Reads the first 8 hex digits, either case, as a big-endian number; e.g. "1a2b3c4d-..." gives
// 0x1A2B3C4D. A shorter string or any non-hex digit among them returns false with out unchanged.
bool SerialFromUuid(std::string_view uuid, uint32_t* out) {
  if (!out || uuid.size() < 8) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < 8; ++i) {
    char c = uuid[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    v = (v << 4) | d;
  }
  *out = v;
  return true;
}

// Prefers the first by-uuid link to the device holding "/" that has a nonzero serial; otherwise it
// folds the statvfs fsid. It returns false only when both give nothing.
bool ReadSystemVolumeSerial(uint32_t* out) {
  if (!out) return false;
  *out = 0;
  struct stat root {};
  if (stat("/", &root) != 0) return false;
  // The UUID of the block device holding "/", as a person sees it in blkid or lsblk.
  if (DIR* d = opendir("/dev/disk/by-uuid")) {
    while (dirent* e = readdir(d)) {
      // Skips "." and ".." along with any other hidden entry.
      if (e->d_name[0] == '.') continue;
      struct stat dev {};
      std::string path = std::string("/dev/disk/by-uuid/") + e->d_name;
      // stat follows the link, so st_rdev is the linked device's number, compared with the device
      // "/" lives on.
      if (stat(path.c_str(), &dev) == 0 && S_ISBLK(dev.st_mode) && dev.st_rdev == root.st_dev) {
        uint32_t v = 0;
        if (SerialFromUuid(e->d_name, &v) && v != 0) {
          closedir(d);
          *out = v;
          return true;
        }
      }
    }
    closedir(d);
  }
  // No device link (containers, overlay roots): the file system id the kernel gives "/".
  struct statvfs vfs {};
  if (statvfs("/", &vfs) == 0) {
    uint64_t id = static_cast<uint64_t>(vfs.f_fsid);
    // XOR of the two halves; e.g. fsid 0x0000000100000002 gives 1 ^ 2 = 3.
    uint32_t v = static_cast<uint32_t>(id) ^ static_cast<uint32_t>(id >> 32);
    if (v != 0) {
      *out = v;
      return true;
    }
  }
  return false;
}

}  // namespace platform
