// Kernel and adapter texts: /proc/meminfo, DMI values, UUIDs and adapter addresses.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <string>
#include <string_view>

#include "MachineInfo.h"
#include "platform/SysInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::PhysicalMemory m;
  // Only a successful parse is held to available not exceeding total; the figures are converted
  // below whether or not the parse succeeded, so the conversion sees whatever the failed parse
  // left in m.
  if (platform::ParseMemInfo(text, &m) && m.availableBytes > m.totalBytes) std::abort();
  kx::desk::MemFigures f = kx::desk::MemFiguresFromBytes(m.totalBytes, m.availableBytes);
  if (f.totalKb < 0 || f.availableKb < 0 || f.availableKb > f.totalKb) std::abort();
  // The estimate rule on any status: never below the reported total, available as given.
  if (size >= 17) {
    // The first 16 bytes become two 64-bit values, and each is shifted right by 20, so 0x40000000
    // becomes 1024; byte 16 is read as signed, so negative loads are tried too.
    uint64_t v[2];
    std::memcpy(v, data, sizeof v);
    int load = static_cast<int8_t>(data[16]);
    kx::desk::MemFigures s = kx::desk::MemFiguresFromStatus(v[0] >> 20, v[1] >> 20, load);
    // The status figures are expected to be clamped at 0x7FFFFFFF, the largest int value.
    const uint64_t cap = 0x7FFFFFFF;
    if (static_cast<uint64_t>(s.totalKb) < std::min(v[0] >> 20, cap)) std::abort();
    if (static_cast<uint64_t>(s.availableKb) != std::min(v[1] >> 20, cap)) std::abort();
  }
  std::string clean = platform::CleanDmiValue(text, 31);
  if (clean.size() > 31 || clean.find('|') != std::string::npos) std::abort();
  for (char c : clean)
    if (c < 32 || c > 126) std::abort();
  uint32_t serial = 0;
  platform::SerialFromUuid(text, &serial);
  std::string mac = kx::desk::AdapterField(text);
  if (!mac.empty() && mac.size() != 12) std::abort();
  kx::desk::MachineFacts facts{clean, clean, true, serial, std::string(text)};
  std::string all = kx::desk::MachineText(facts);
  size_t bars = 0;
  for (char c : all) bars += c == '|';
  // Exactly two bars must appear even though the last fact is the raw input, which may itself hold
  // bars.
  if (bars != 2) std::abort();
  return 0;
}
