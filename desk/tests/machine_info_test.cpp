/*
 * Tests the machine-information helpers as pure functions over tables of inputs, plus one run of
 * the real gathering code. MemFiguresFromStatus and MemFiguresFromBytes turn raw memory counts
 * into int kB figures clamped at INT_MAX. MachineText joins gathered MachineFacts into a
 * three-field '|'-separated text. AdapterField validates and reformats a hardware address.
 * WriteWholeText copies text into a caller's buffer only when all of it and its NUL fit.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "MachineInfo.h"

using namespace kx::desk;

// The expected totals follow the estimate available × 100 / (100 − load). With 1,500,000 available
// and a load of 25, that is 2,000,000, which replaces 1,000,000 because it is larger by more than
// 102,400 kB. A load of 100 or more falls back to the reported total. A negative load makes the
// estimate equal available. Every result is clamped to INT_MAX.
TEST(DeskMemFigures, ShouldGiveTheEstimatedTotalOnlyWhenItExceedsTheReportedOneByMoreThan100Mb) {
  struct Case {
    uint64_t total, avail;
    int load;
    int wantTotal, wantAvail;
  } cases[] = {
      {4000000, 1000000, 50, 4000000, 1000000},  // the estimate, 2,000,000, is not larger
      {1000000, 1500000, 25, 2000000, 1500000},  // the estimate exceeds the total by 976 MB
      {1000000, 1500000, 100, 1000000, 1500000},  // a full load gives the reported total
      {1000000, 1500000, 250, 1000000, 1500000},
      {1000000, 1000000, 0, 1000000, 1000000},   // estimate equal to the total
      {1000000, 1102400, 0, 1000000, 1102400},   // exactly 100 MB more: not "more than"
      {1000000, 1102401, 0, 1102401, 1102401},   // just past it
      {1000000, 500000, 90, 5000000, 500000},     // a load figure that does not match the total
      {1000000, 500000, -5, 1000000, 500000},     // a negative load counts as none
      {3ull << 30, 2ull << 30, 0, INT_MAX, INT_MAX},  // 3 TB does not wrap
      {0, 0, 0, 0, 0},
      {1000, 3ull << 30, 99, INT_MAX, INT_MAX},
  };
  for (auto& c : cases) {
    MemFigures m = MemFiguresFromStatus(c.total, c.avail, c.load);
    EXPECT_EQ(m.totalKb, c.wantTotal) << c.total << " " << c.avail << " " << c.load;
    EXPECT_EQ(m.availableKb, c.wantAvail) << c.total << " " << c.avail << " " << c.load;
  }
}

// Bytes become kB by a shift of 10, dropping any remainder: 1,000,000 kB plus 1023 bytes stays
// 1,000,000. The load is the used share truncated, so 999 of 1000 gives 99. If available exceeds
// total, the load is 0 and total is raised to available. UINT64_MAX must not overflow the
// percentage.
TEST(DeskMemFigures, ShouldTakeTheLoadAndKbFromTheKernelsByteCounts) {
  struct Case {
    uint64_t total, avail;
    int load, wantTotal, wantAvail;
  } cases[] = {
      {4000000ull << 10, 1000000ull << 10, 75, 4000000, 1000000},
      {(1000000ull << 10) + 1023, 999999ull << 10, 0, 1000000, 999999},  // shifted, not rounded
      {1000ull << 10, 1ull << 10, 99, 1000, 1},                          // truncated, not rounded up
      {1000000ull << 10, 1500000ull << 10, 0, 1500000, 1500000},         // more free than installed
      {3ull << 40, 2ull << 40, 33, INT_MAX, INT_MAX},
      {0, 0, 0, 0, 0},
      {UINT64_MAX, UINT64_MAX, 0, INT_MAX, INT_MAX},
      {UINT64_MAX, 0, 100, INT_MAX, 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(MemoryLoadPercent(c.total, c.avail), c.load) << c.total << " " << c.avail;
    MemFigures m = MemFiguresFromBytes(c.total, c.avail);
    EXPECT_EQ(m.totalKb, c.wantTotal) << c.total;
    EXPECT_EQ(m.availableKb, c.wantAvail) << c.avail;
  }
}

// Both '|' separators are always present. The first field joins its two parts with '-' whenever
// either is non-empty. The serial appears as lowercase hex only when the flag is set. The address
// appears as uppercase hex without separators, and the all-ff address yields nothing.
TEST(DeskMachineText, ShouldJoinThreeFieldsKeepingSeparatorsWhenEmpty) {
  struct Case {
    MachineFacts f;
    const char* want;
  } cases[] = {
      {{}, "||"},
      {{"PF0ABC", "L1HF8", true, 0x1b2c3d4e, "00-1a-2b-3c-4d-5e"}, "PF0ABC-L1HF8|1b2c3d4e|001A2B3C4D5E"},
      {{"PF0ABC", "", false, 0, ""}, "PF0ABC-||"},
      {{"", "L1HF8", true, 0xabc, ""}, "-L1HF8|abc|"},
      {{"", "", true, 0x1, "02:42:ac:11:00:02"}, "|1|0242AC110002"},
      {{"", "", false, 0, "ff-ff-ff-ff-ff-ff"}, "||"},  // the adapter walk's "none" answer
  };
  for (auto& c : cases) EXPECT_EQ(MachineText(c.f), c.want);
}

// Only six two-digit hex groups joined by '-', and not all zero, are accepted. Wrong group counts,
// one-digit groups, other separators, trailing spaces and non-hex digits all give an empty field.
TEST(DeskMachineText, ShouldRefuseMalformedAdapterAddresses) {
  for (const char* bad : {"", "00-00-00-00-00-00", "00-1a-2b-3c-4d", "00-1a-2b-3c-4d-5e-6f", "001a2b3c4d5e",
                          "0g-1a-2b-3c-4d-5e", "00-1a-2b-3c-4d-5e ", "00_1a-2b-3c-4d-5e", "0-1a-2b-3c-4d-5e"})
    EXPECT_EQ(AdapterField(bad), "") << bad;
  EXPECT_EQ(AdapterField("a0-b1-c2-d3-e4-f5"), "A0B1C2D3E4F5");
}

// need is the text length plus the NUL. Below that, nothing is written and 0 is returned. At or
// above it, bytes after the text are zeroed up to size, and nothing past size changes.
TEST(DeskMachineText, ShouldWriteOnlyWhenTextAndNulFit) {
  const std::string text = "B-C|1f|00AABBCCDDEE";
  const int need = static_cast<int>(text.size()) + 1;
  for (int size : {need - 1, need, need + 5}) {
    char buf[64];
    std::memset(buf, '#', sizeof buf);
    int r = WriteWholeText(text, buf, size);
    if (size < need) {
      EXPECT_EQ(r, 0);
      for (char c : buf) ASSERT_EQ(c, '#') << "buffer touched at size " << size;
    } else {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(std::string(buf), text);
      for (int i = static_cast<int>(text.size()); i < size; ++i) ASSERT_EQ(buf[i], '\0') << i;
      for (int i = size; i < 64; ++i) ASSERT_EQ(buf[i], '#') << "write past size at " << i;
    }
  }
  char one = '#';
  EXPECT_EQ(WriteWholeText(text, nullptr, 10), 0);
  EXPECT_EQ(WriteWholeText(text, &one, 0), 0);
  EXPECT_EQ(WriteWholeText(text, &one, -5), 0);
  EXPECT_EQ(one, '#');
  // Empty text needs one byte, and writes only the NUL.
  EXPECT_EQ(WriteWholeText("", &one, 1), 1);
  EXPECT_EQ(one, '\0');
}

// Two gatherings must agree. The middle field must be lowercase hex without a leading zero. The
// last field must be empty or exactly 12 uppercase hex digits.
TEST(DeskMachineText, ShouldGatherAStableTextOnThisMachine) {
  std::string a = MachineText(GatherMachineFacts());
  std::string b = MachineText(GatherMachineFacts());
  EXPECT_EQ(a, b);
  ASSERT_EQ(std::count(a.begin(), a.end(), '|'), 2) << a;
  std::string serial = a.substr(a.find('|') + 1, a.rfind('|') - a.find('|') - 1);
  EXPECT_FALSE(serial.empty()) << "the root file system always has an id";
  EXPECT_EQ(serial.find_first_not_of("0123456789abcdef"), std::string::npos) << serial;
  EXPECT_NE(serial[0], '0') << "no leading zeros";
  std::string mac = a.substr(a.rfind('|') + 1);
  EXPECT_TRUE(mac.empty() || (mac.size() == 12 && mac.find_first_not_of("0123456789ABCDEF") == std::string::npos)) << mac;
}
