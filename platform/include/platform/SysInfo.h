// Machine facts the desktop services report: physical memory, firmware serials and the system
// volume's serial number. Each reader returns what the kernel lets it see and nothing else.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct PhysicalMemory {
  uint64_t totalBytes = 0;
  uint64_t availableBytes = 0;
};

// Parses the text of /proc/meminfo ("MemTotal:", "MemAvailable:" in kB; "MemFree:" stands in
// for an old kernel without MemAvailable). false when MemTotal is missing or malformed.
bool ParseMemInfo(std::string_view text, PhysicalMemory* out);

// GlobalMemoryStatusEx: /proc/meminfo, else sysinfo(2). false (and *out zeroed) when neither
// can be read or out is null.
bool ReadPhysicalMemory(PhysicalMemory* out);

// WMI "SerialNumber" of Win32_BIOS and Win32_BaseBoard: the DMI strings the kernel exposes in
// <dmiDir>/product_serial and <dmiDir>/board_serial (readable by root only on most systems).
// A value that cannot be read is empty. Values are cleaned by CleanDmiValue.
struct DmiSerials {
  std::string biosSerial;
  std::string boardSerial;
};
DmiSerials ReadDmiSerials(const std::string& dmiDir = "/sys/class/dmi/id");

// Keeps printable ASCII other than '|' (the field separator of the machine text), drops the
// trailing newline and blanks, and cuts to at most maxLen characters.
std::string CleanDmiValue(std::string_view raw, size_t maxLen);

// GetVolumeInformation("C:\\") serial: the first 32 bits of the root file system's UUID when
// /dev/disk/by-uuid names the root device, else the root file system's id from statvfs folded
// to 32 bits. false when neither gives a non-zero value.
bool ReadSystemVolumeSerial(uint32_t* out);

// "1b2c3d4e-..." -> 0x1b2c3d4e; false when the text does not start with 8 hex digits.
bool SerialFromUuid(std::string_view uuid, uint32_t* out);

}  // namespace platform
