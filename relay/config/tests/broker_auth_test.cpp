/*
 * Tests the broker authorisation list. Build turns entries, a marker and a layout variant into
 * file bytes, Parse reads them back into entries, and Find looks texts up by company code.
 * LoadFromFolder chooses between two files in a sys folder beside the folder it is given. A broken
 * file leaves the list empty with kConfigMalformed, while single unreadable records are only
 * skipped.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "relay/config/BrokerAuth.h"

using namespace kx::relay;
using kx::relay::test::TempDir;

namespace {

// Code 8001 appears twice: Find returns the first text, and entries() keeps all three records, the
// duplicate included.
const std::vector<BrokerAuthEntry> kEntries = {{8001, "auth-one"}, {8002, "\xca\xda\xc8\xa8"}, {8001, "shadowed"}};

TEST(BrokerAuthTest, ShouldFindTextsByCompanyCode) {
  BrokerAuthList l;
  // The last argument of Build and of Parse selects the layout variant, and both 0 and 1 are
  // round-tripped here.
  ASSERT_TRUE(l.Parse(BrokerAuthList::Build(kEntries, "KXMARK01", 0), 0).ok());
  EXPECT_EQ(l.entries().size(), 3u);
  EXPECT_EQ(l.Find(8001), "auth-one");
  EXPECT_EQ(l.Find(8002), "\xca\xda\xc8\xa8");
  EXPECT_EQ(l.Find(9999), "");
  // The B file holds one record more than its count says.
  ASSERT_TRUE(l.Parse(BrokerAuthList::Build(kEntries, "KXMARK01", 1), 1).ok());
  // Three entries come back from a count that is one short, so Parse with variant 1 reads the
  // record beyond the count.
  EXPECT_EQ(l.entries().size(), 3u);
}

TEST(BrokerAuthTest, ShouldLeaveTheListEmptyForBrokenFiles) {
  std::string good = BrokerAuthList::Build(kEntries, "KXMARK01", 0);
  std::string otherMarker = good;
  // Flipping the low bit of the file's last byte changes the marker stored there, so it no longer
  // agrees with the other marker.
  otherMarker[otherMarker.size() - 1] ^= 1;
  std::string zeroCount = good;
  // Bytes 8 to 11 hold the record count, which the cases below write as a little-endian signed
  // 32-bit value, so byte 11 carries the sign.
  zeroCount[8] = zeroCount[9] = zeroCount[10] = zeroCount[11] = 0;
  std::string negative = good;
  // 0x80 in the top byte makes the count negative, whatever the lower bytes hold.
  negative[11] = '\x80';
  std::string huge = good;
  // Together with the next line this gives 0x7fffffff, the largest positive 32-bit count, far
  // beyond the records present.
  huge[8] = huge[9] = huge[10] = '\xff';
  huge[11] = '\x7f';
  std::string tooMany = good;
  // Build wrote a count of 3 with zero upper bytes, so this claims 4 records while only three
  // follow.
  tooMany[8] = 4;
  struct Case { const char* what; std::string bytes; } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 12)},
      {"truncated", good.substr(0, good.size() - 100)},
      {"markers differ", otherMarker},
      {"count zero", zeroCount},
      {"count negative", negative},
      {"count huge", huge},
      {"count larger than the file", tooMany},
  };
  for (const auto& c : cases) {
    BrokerAuthList l;
    // Each broken form must fail as a whole and leave entries() empty, never a partial list.
    EXPECT_EQ(l.Parse(c.bytes, 0).code, kConfigMalformed) << c.what;
    EXPECT_TRUE(l.entries().empty()) << c.what;
  }
}

TEST(BrokerAuthTest, ShouldSkipRecordsThatCannotBeRead) {
  std::string f = BrokerAuthList::Build({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, std::string("x\x01y")}}, "M", 0);
  // Byte offset of record i: a fixed header, then fixed-size records; rec(2) is kAuthHeaderBytes +
  // 2 * kAuthRecordBytes.
  auto rec = [&](int i) { return kAuthHeaderBytes + static_cast<size_t>(i) * kAuthRecordBytes; };
  f[rec(0) + kAuthCodeOffset] = 'x';                       // code not a number
  f.replace(rec(1) + kAuthTextOffset, 4, "@@@@");          // not Base64
  for (size_t i = kAuthCodeOffset; i < kAuthTextOffset; ++i) f[rec(2) + i] = '7';  // unterminated code
  // 64 Base64 characters decode to 48 bytes (64 / 4 * 3), the text size checked below.
  f.replace(rec(3) + kAuthTextOffset, 64, std::string(64, 'Q'));  // Base64 filling the record
  BrokerAuthList l;
  // The file as a whole still parses; bad records are dropped one by one instead of failing the
  // load.
  ASSERT_TRUE(l.Parse(f, 0).ok());
  ASSERT_EQ(l.entries().size(), 1u);  // only the full-width Base64 record; the SOH text is refused
  EXPECT_EQ(l.entries()[0].companyCode, 4);
  EXPECT_EQ(l.entries()[0].text.size(), 48u);
}

TEST(BrokerAuthTest, ShouldFallBackToTheSecondFile) {
  TempDir dir;
  std::string prog = dir.File("bin");
  std::filesystem::create_directories(prog);
  BrokerAuthList l;
  // With neither file present, loading fails.
  EXPECT_FALSE(l.LoadFromFolder(prog).ok());
  // Only the B file exists, written in layout 1, so the second file is used.
  dir.Put("sys/KXAuthB.dat", BrokerAuthList::Build({{7, "from-b"}, {8, "extra"}}, "BBBBBBBB", 1));
  ASSERT_TRUE(l.LoadFromFolder(prog).ok());
  EXPECT_EQ(l.Find(8), "extra");
  // A broken first file is passed over for the B file instead of failing the load.
  dir.Put("sys/KXAuth.dat", "broken");
  ASSERT_TRUE(l.LoadFromFolder(prog).ok());
  EXPECT_EQ(l.Find(7), "from-b");
  // Once the first file is valid it wins outright: code 8, present only in B, is no longer found,
  // so the two files are never merged.
  dir.Put("sys/KXAuth.dat", BrokerAuthList::Build({{7, "from-a"}}, "AAAAAAAA", 0));
  ASSERT_TRUE(l.LoadFromFolder(prog).ok());
  EXPECT_EQ(l.Find(7), "from-a");
  EXPECT_EQ(l.Find(8), "");
}

}  // namespace
