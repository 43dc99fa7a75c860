/*
 * Derives memory figures and the machine identification text from raw facts, kept apart from the
 * platform calls that gather them. Byte counts pass through MemoryLoadPercent into
 * MemFiguresFromStatus. Hardware facts from GatherMachineFacts are formatted field by field by
 * MachineText into "bios|volume|adapter". WriteWholeText then copies a finished text into a
 * caller's buffer only when all of it fits.
 */
#include "MachineInfo.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/NetAdapters.h"
#include "platform/SysInfo.h"

namespace kx::desk {

MemFigures MemFiguresFromStatus(uint64_t totalKb, uint64_t availableKb, int loadPercent) {
  uint64_t total = totalKb;
  // At 100% load or more the divisor would be zero or negative, so the reported total is kept.
  if (loadPercent < 100) {
    double load = loadPercent < 0 ? 0.0 : loadPercent;
    double estimate = static_cast<double>(availableKb) / (1.0 - load / 100.0);
    // E.g. 2,000,000 KB available at 50% load estimates 4,000,000 KB; against a reported 3,000,000
    // KB the gap is about 977 MB, over 100, so the estimate is used. A negative load counts as 0,
    // making the estimate just the available figure.
    if ((estimate - static_cast<double>(totalKb)) / 1024.0 > 100.0)
      total = estimate >= static_cast<double>(INT_MAX) ? static_cast<uint64_t>(INT_MAX) : static_cast<uint64_t>(estimate);
  }
  MemFigures m;
  m.totalKb = total > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(total);
  m.availableKb = availableKb > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(availableKb);
  return m;
}

int MemoryLoadPercent(uint64_t totalBytes, uint64_t availableBytes) {
  // Available at or above total means nothing is in use; a zero total would otherwise divide by
  // zero.
  if (totalBytes == 0 || availableBytes >= totalBytes) return 0;
  // In KB so the product cannot overflow for any real amount of memory.
  uint64_t total = totalBytes >> 10, used = (totalBytes - availableBytes) >> 10;
  // A total under 1 KB shifts to 0 and is guarded the same way. E.g. 8 GiB total, 2 GiB available:
  // 6291456 * 100 / 8388608 = 75.
  return total == 0 ? 0 : static_cast<int>(used * 100 / total);
}

MemFigures MemFiguresFromBytes(uint64_t totalBytes, uint64_t availableBytes) {
  return MemFiguresFromStatus(totalBytes >> 10, availableBytes >> 10, MemoryLoadPercent(totalBytes, availableBytes));
}

std::string BiosField(const MachineFacts& f) {
  // One missing serial still keeps the dash: only a BIOS serial "ABC" gives "ABC-".
  if (f.biosSerial.empty() && f.boardSerial.empty()) return {};
  return f.biosSerial + "-" + f.boardSerial;
}

std::string AdapterField(std::string_view mac) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  unsigned char bytes[6];
  size_t n = 0, i = 0;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Reads exactly six hex pairs, each but the last followed by '-' or ':', and the two separators
  // may be mixed; any other character gives an empty result.
  while (n < 6) {
    if (i + 2 > mac.size()) return {};
    int hi = nibble(mac[i]), lo = nibble(mac[i + 1]);
    if (hi < 0 || lo < 0) return {};
    bytes[n++] = static_cast<unsigned char>(hi << 4 | lo);
    i += 2;
    if (n < 6) {
      if (i >= mac.size() || (mac[i] != '-' && mac[i] != ':')) return {};
      ++i;
    }
  }
  // Anything after the sixth pair makes the address malformed.
  if (i != mac.size()) return {};
  bool allZero = true, allOnes = true;
  for (unsigned char b : bytes) {
    allZero = allZero && b == 0;
    allOnes = allOnes && b == 0xFF;
  }
  if (allZero || allOnes) return {};
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string MachineText(const MachineFacts& f) {
  char serial[16] = "";
  // The volume serial is lower-case hex without padding; without one the field is empty but both
  // bars stay, e.g. "A-B||001122AABBCC".
  if (f.hasVolumeSerial) std::snprintf(serial, sizeof serial, "%x", f.volumeSerial);
  return BiosField(f) + "|" + serial + "|" + AdapterField(f.mac);
}

int WriteWholeText(std::string_view text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // The NUL must fit too: a 5-byte text needs a size of 6, and on failure the buffer is left as it
  // was.
  if (text.size() + 1 > static_cast<size_t>(size)) return 0;
  std::memset(buffer, 0, static_cast<size_t>(size));
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
  return 1;
}

MachineFacts GatherMachineFacts() {
  MachineFacts f;
  f.mac = platform::PrimaryAdapter().mac;
  f.hasVolumeSerial = platform::ReadSystemVolumeSerial(&f.volumeSerial);
  platform::DmiSerials dmi = platform::ReadDmiSerials();
  f.biosSerial = dmi.biosSerial;
  f.boardSerial = dmi.boardSerial;
  return f;
}

}  // namespace kx::desk
