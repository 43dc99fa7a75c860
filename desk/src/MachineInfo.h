// Memory figures and the machine identification text, apart from where the facts come from.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::desk {

struct MemFigures {
  int totalKb = 0;
  int availableKb = 0;
};

// The figures given out for a memory status of totalKb and availableKb with loadPercent of
// the memory in use: the total is the estimate availableKb / (1 - load / 100) when that
// exceeds totalKb by more than 100 MB (as when the reported total leaves memory out), else
// totalKb; a load of 100 or more gives totalKb. The available figure is availableKb as it is.
// Each is clamped to INT_MAX.
MemFigures MemFiguresFromStatus(uint64_t totalKb, uint64_t availableKb, int loadPercent);
// Whole percent of the memory in use, truncated, as the system's load figure is (0 when
// available is total or more, or total is 0).
int MemoryLoadPercent(uint64_t totalBytes, uint64_t availableBytes);
// The kernel's byte counts to KB (shifted right by 10), the load taken from the same counts,
// through MemFiguresFromStatus.
MemFigures MemFiguresFromBytes(uint64_t totalBytes, uint64_t availableBytes);

struct MachineFacts {
  std::string biosSerial;   // already cleaned, may be empty
  std::string boardSerial;  // already cleaned, may be empty
  bool hasVolumeSerial = false;
  uint32_t volumeSerial = 0;
  std::string mac;  // as the adapter list gives it ("aa-bb-cc-dd-ee-ff"), may be empty
};

// "%s-%s" of the two serials when at least one is present, else empty.
std::string BiosField(const MachineFacts& f);
// Twelve upper-case hex digits of a "aa-bb-cc-dd-ee-ff" (or "aa:bb:..") address; empty for a
// malformed, all-zero or broadcast address (the adapter walk's "none found" answer).
std::string AdapterField(std::string_view mac);
// "bios|volume|adapter".
std::string MachineText(const MachineFacts& f);

// The GetSysInfo contract over a ready text: 1 and the buffer zeroed then written when the
// text and its NUL fit in size bytes; 0 and the buffer untouched otherwise.
int WriteWholeText(std::string_view text, char* buffer, int size);

// Gathers the facts of this machine: adapter, then volume, then DMI serials.
MachineFacts GatherMachineFacts();

}  // namespace kx::desk
