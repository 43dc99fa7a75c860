/*
 * Checks the memory, DMI and volume-serial readers. The parsers and cleaners are tested on fixed
 * text, and the readers on a temporary folder and on this machine.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/SysInfo.h"

using namespace platform;

TEST(PlatformSysInfo, ShouldParseMemInfoText) {
  // Values in kB are multiplied by 1024. Without MemAvailable, MemFree is used (300 kB gives
  // 307200), and with neither, available is 0 but parsing still succeeds. Available is clamped to
  // the total. A missing, misnamed or non-numeric MemTotal, or digits too large for 64 bits, fail.
  // A value that fits but overflows once turned into bytes saturates at UINT64_MAX.
  struct Case {
    const char* text;
    bool ok;
    uint64_t total, avail;
  } cases[] = {
      {"MemTotal:       24683572 kB\nMemFree:  100 kB\nMemAvailable:   24361944 kB\n", true,
       24683572ull * 1024, 24361944ull * 1024},
      {"MemTotal: 1000 kB\nMemFree: 300 kB\n", true, 1024000, 307200},        // old kernel
      {"MemAvailable: 5 kB\nMemTotal:\t8 kB", true, 8192, 5120},              // order, tab, no EOL
      {"MemTotal: 1000 kB\nMemAvailable: 5000 kB\n", true, 1024000, 1024000},  // clamped to total
      {"MemTotal: 1000 kB\n", true, 1024000, 0},
      {"MemFree: 300 kB\n", false, 0, 0},
      {"MemTotal: abc kB\n", false, 0, 0},
      {"MemTotalX: 10 kB\n", false, 0, 0},
      {"MemTotal: 99999999999999999999999 kB\n", false, 0, 0},  // overflow
      {"MemTotal: 18446744073709551615 kB\n", true, UINT64_MAX, 0},  // saturates in bytes
      {"", false, 0, 0},
  };
  for (auto& c : cases) {
    // A fresh record on each pass lets failing cases prove that both fields are left at 0.
    PhysicalMemory m;
    EXPECT_EQ(ParseMemInfo(c.text, &m), c.ok) << c.text;
    EXPECT_EQ(m.totalBytes, c.total) << c.text;
    EXPECT_EQ(m.availableBytes, c.avail) << c.text;
  }
  // A null output fails even for valid text.
  EXPECT_FALSE(ParseMemInfo("MemTotal: 1 kB", nullptr));
}

TEST(PlatformSysInfo, ShouldReadThisMachinesMemory) {
  PhysicalMemory m;
  ASSERT_TRUE(ReadPhysicalMemory(&m));
  EXPECT_GT(m.totalBytes, 0u);
  EXPECT_LE(m.availableBytes, m.totalBytes);
  EXPECT_FALSE(ReadPhysicalMemory(nullptr));
}

// Cleaning trims surrounding spaces and the newline, drops "|", control bytes and bytes above
// 0x7f, stops at a NUL byte, and cuts to max: 100 bytes become 31.
TEST(PlatformSysInfo, ShouldCleanDmiValues) {
  struct Case {
    std::string raw;
    size_t max;
    const char* want;
  } cases[] = {
      {"ABC123\n", 31, "ABC123"},
      {"  To Be Filled By O.E.M.  \n", 31, "To Be Filled By O.E.M."},
      {"A|B\x01\x7f\xc8" "C\n", 31, "ABC"},
      {std::string("AB\0CD", 5), 31, "AB"},
      {std::string(100, 'x'), 31, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
      {"", 31, ""},
  };
  for (auto& c : cases) EXPECT_EQ(CleanDmiValue(c.raw, c.max), c.want) << c.raw;
}

TEST(PlatformSysInfo, ShouldReadDmiSerialsThatExistAndLeaveOthersEmpty) {
  namespace fs = std::filesystem;
  // The process id in the folder name keeps concurrent runs apart.
  fs::path dir = fs::temp_directory_path() / ("kx_dmi_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "product_serial") << "PF0ABC12\n";
  // A missing board_serial leaves boardSerial empty while biosSerial is still read from
  // product_serial.
  DmiSerials s = ReadDmiSerials(dir.string());
  EXPECT_EQ(s.biosSerial, "PF0ABC12");
  EXPECT_EQ(s.boardSerial, "");
  std::ofstream(dir / "board_serial") << "L1HF8\n";
  s = ReadDmiSerials(dir.string());
  EXPECT_EQ(s.boardSerial, "L1HF8");
  fs::remove_all(dir);
  s = ReadDmiSerials("/nonexistent/dmi");
  EXPECT_EQ(s.biosSerial, "");
  EXPECT_EQ(s.boardSerial, "");
}

TEST(PlatformSysInfo, ShouldTakeVolumeSerialFromUuidOrFileSystemId) {
  uint32_t v = 0;
  // The first eight hex digits become the 32-bit serial, so "1b2c3d4e-..." gives 0x1b2c3d4e.
  EXPECT_TRUE(SerialFromUuid("1b2c3d4e-5f60-4711-8899-aabbccddeeff", &v));
  EXPECT_EQ(v, 0x1b2c3d4eu);
  // A dash at position 4 is rejected, as is text shorter than eight digits or a null output.
  EXPECT_TRUE(SerialFromUuid("0A1B-2C3D", &v) == false);  // a FAT id has a dash at 4
  EXPECT_TRUE(SerialFromUuid("DEADBEEF", &v));
  EXPECT_EQ(v, 0xdeadbeefu);
  EXPECT_FALSE(SerialFromUuid("short", &v));
  EXPECT_FALSE(SerialFromUuid("1b2c3d4e", nullptr));
  // Every Linux root has either a device link or a file system id; both are stable.
  uint32_t a = 0, b = 0;
  // Two reads must agree and be non-zero.
  ASSERT_TRUE(ReadSystemVolumeSerial(&a));
  ASSERT_TRUE(ReadSystemVolumeSerial(&b));
  EXPECT_NE(a, 0u);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(ReadSystemVolumeSerial(nullptr));
}
