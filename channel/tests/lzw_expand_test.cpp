/*
 * Tests LzwExpand, which expands a marked LZW code stream into a caller's buffer and returns one
 * of the kLzw result codes along with the length written. Hand-written streams built with
 * LzwBitWriter show what each control code does: 256 ends the stream, 257 widens the codes by one
 * bit, 258 clears the dictionary, and entries start at 259. Round trips through the test encoder,
 * a capacity sweep and a dictionary fill check the limits. Process-wide allocator and notifier
 * hooks cover running out of memory, and the test that sets them restores them afterwards.
 */
#include "channel/LzwExpand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/ExpandEncoders.h"

namespace kx::channel {
namespace {

using testing::Bytes;
using testing::LzwBitWriter;

struct Expanded {
  uint16_t result;
  Bytes output;
};

// Expands from an exactly sized heap copy (so an over-read shows under ASan) into a buffer
// with a sentinel just past the capacity, which must stay untouched.
Expanded Expand(const Bytes& in, size_t capacity = 1 << 20) {
  // The copy's size matches the input exactly, and an empty input is passed as a null pointer.
  std::vector<uint8_t> exact(in);
  Bytes out(capacity + 1, 0xEE);
  size_t length = 12345;
  uint16_t rc = LzwExpand(exact.empty() ? nullptr : exact.data(), exact.size(), out.data(), capacity, &length);
  EXPECT_EQ(out[capacity], 0xEE) << "wrote past the capacity";
  EXPECT_LE(length, capacity);
  // Trimming to length lets each test compare exactly the bytes reported.
  out.resize(length);
  return {rc, out};
}

// Codes all 9 bits wide unless a width is given with {code, width}.
Bytes Stream(std::initializer_list<std::pair<uint32_t, int>> codes) {
  LzwBitWriter w;
  for (auto [code, width] : codes) w.Code(code, width);
  return w.Finish();
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(LzwExpandTest, ShouldExpandHandWrittenStreams) {
  struct Case {
    const char* what;
    Bytes in;
    uint16_t result;
    Bytes output;
  };
  // In "code not yet made", 259 is not yet defined, so it expands to the last string plus that
  // string's first byte: A, then AA. A widen makes no entry, so after 65, 257 and 66, entry 259 is
  // AB. After a clear, codes drop back to 9 bits and 259 is made again, here as CD.
  const Case cases[] = {
      {"two bytes then end", Stream({{65, 9}, {66, 9}, {256, 9}}), kLzwOk, Text("AB")},
      {"code not yet made", Stream({{65, 9}, {259, 9}, {256, 9}}), kLzwOk, Text("AAA")},
      {"no end code", Stream({{65, 9}, {66, 9}}), kLzwOk, Text("AB")},
      {"entry reused", Stream({{65, 9}, {66, 9}, {259, 9}, {256, 9}}), kLzwOk, Text("ABAB")},
      {"magic only", Text("QMC15"), kLzwOk, {}},
      {"end first", Stream({{256, 9}, {65, 9}}), kLzwOk, {}},
      {"widen then wide codes", Stream({{65, 9}, {257, 9}, {66, 10}, {259, 10}, {256, 10}}), kLzwOk, Text("ABAB")},
      {"clear restarts at 259 and 9 bits",
       Stream({{65, 9}, {66, 9}, {257, 9}, {258, 10}, {67, 9}, {68, 9}, {259, 9}, {256, 9}}), kLzwOk,
       Text("ABCDCD")},
      {"last code cut by the end of input", [] {
         Bytes b = Stream({{65, 9}, {66, 9}, {67, 9}});
         // Removing the last byte leaves the stream short.
         b.pop_back();  // 24 bits left: the third code lacks its last three
         return b;
       }(), kLzwOk, Text("AB")},
      {"widest codes", [] {
         LzwBitWriter w;
         w.Code(88, 9);
         // Each widen is written at the width in force and adds one bit, taking the codes from 9
         // to 15 bits.
         for (int width = 9; width < 15; ++width) w.Code(257, width);
         return w.Code(89, 15).Code(259, 15).Code(256, 15).Finish();
       }(), kLzwOk, Text("XYXY")},
      {"short magic", Text("QMC1"), kLzwNotLzw, {}},
      {"wrong magic", Text("QMC16\x41"), kLzwNotLzw, {}},
      {"empty", {}, kLzwNotLzw, {}},
      {"code above the next entry", Stream({{65, 9}, {66, 9}, {261, 9}}), kLzwCorrupt, Text("AB")},
      {"first code a string", Stream({{259, 9}, {65, 9}}), kLzwCorrupt, {}},
      {"first code a widen", Stream({{257, 9}, {65, 10}}), kLzwCorrupt, {}},
      {"first code after clear a string", Stream({{65, 9}, {258, 9}, {259, 9}}), kLzwCorrupt, Text("A")},
      {"clear right after clear", Stream({{65, 9}, {258, 9}, {258, 9}}), kLzwCorrupt, Text("A")},
      {"widen past 15 bits", [] {
         LzwBitWriter w;
         w.Code(65, 9);
         // Widening from 9 through 15 bits puts the width at 16, which the expander refuses, so
         // only the A written before survives.
         for (int width = 9; width <= 15; ++width) w.Code(257, width);
         return w.Code(66, 16).Finish();
       }(), kLzwCorrupt, Text("A")},
  };
  // On corrupt input, the output written before the bad code is kept. For example, after 65 and 66
  // the next entry is 260, so 261 is refused after AB.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Expanded e = Expand(c.in);
    EXPECT_EQ(e.result, c.result);
    EXPECT_EQ(e.output, c.output);
  }
}

TEST(LzwExpandTest, ShouldRoundTripEncodedData) {
  // Fixed seeds keep the inputs the same between runs.
  std::mt19937 rng(42);
  Bytes randomBytes(20000), fewSymbols(50000), same(70000, 'z');
  for (auto& b : randomBytes) b = static_cast<uint8_t>(rng());
  for (auto& b : fewSymbols) b = static_cast<uint8_t>("ab c"[rng() % 4]);
  Bytes text;
  for (int i = 0; i < 3000; ++i) {
    std::string line = "IF2601," + std::to_string(3800 + i % 37) + ",volume " + std::to_string(i * 7 % 1000) + "\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  const std::pair<const char*, Bytes> inputs[] = {
      {"records", testing::MakeQuoteRecords(4000, 3)}, {"random", randomBytes}, {"few symbols", fewSymbols},
      {"one byte repeated", same}, {"text", text}, {"single byte", Bytes{7}}, {"nothing", {}}};
  struct Variant { const char* what; testing::LzwOptions options; };
  // The options vary how often the encoder clears, whether it writes the end code, and whether it
  // adds spare widens, so the expander must handle each stream shape.
  const Variant variants[] = {
      {"defaults", {}},
      {"clear often", {.clearAt = 300}},
      {"clear at 4096", {.clearAt = 4096, .writeEnd = false}},
      {"spare widens", {.clearAt = 32768, .writeEnd = true, .spareWidens = true, .seed = 9}},
  };
  for (const auto& [name, data] : inputs) {
    for (const Variant& v : variants) {
      SCOPED_TRACE(::testing::Message() << name << ", " << v.what);
      Bytes stream = testing::LzwEncode(data, v.options);
      // A capacity 16 bytes above the data size leaves room to spare, so only kLzwOk is accepted.
      Expanded e = Expand(stream, data.size() + 16);
      ASSERT_EQ(e.result, kLzwOk);
      EXPECT_EQ(e.output, data);
    }
  }
}

// There is exactly one capacity below which expanding fails: the size of the output.
TEST(LzwExpandTest, ShouldFailOnlyWhenTheOutputDoesNotFit) {
  const Bytes data = testing::MakeQuoteRecords(20, 5);
  const Bytes stream = testing::LzwEncode(data);
  // Capacity runs from 0 to two past the data size. Below the data size the result must be
  // kLzwOutputFull, and whatever was written must be a prefix of the data.
  for (size_t capacity = 0; capacity <= data.size() + 2; ++capacity) {
    SCOPED_TRACE(capacity);
    Expanded e = Expand(stream, capacity);
    if (capacity >= data.size()) {
      ASSERT_EQ(e.result, kLzwOk);
      EXPECT_EQ(e.output, data);
    } else {
      ASSERT_EQ(e.result, kLzwOutputFull);
      EXPECT_EQ(e.output, Bytes(data.begin(), data.begin() + static_cast<long>(e.output.size())));
    }
  }
}

TEST(LzwExpandTest, ShouldRefuseAStreamThatOverfillsTheDictionary) {
  // Every code after the first makes an entry; 35,023 entries fit, one more does not.
  for (size_t entries : {kLzwDictionaryEntries, kLzwDictionaryEntries + 1}) {
    SCOPED_TRACE(entries);
    LzwBitWriter w;
    // The codes i % 251 stay below 256, so each is a plain byte, and entries+1 of them make
    // exactly entries dictionary entries.
    for (size_t i = 0; i <= entries; ++i) w.Code(static_cast<uint32_t>(i % 251), 9);
    Expanded e = Expand(w.Code(256, 9).Finish(), 1 << 17);
    EXPECT_EQ(e.result, entries == kLzwDictionaryEntries ? kLzwOk : kLzwCorrupt);
    EXPECT_EQ(e.output.size(), kLzwDictionaryEntries + 1);  // the refused string is not counted
  }
}

// The notifier lambda captures nothing, so it records its calls in these globals.
int gNotified = 0;
std::string gText, gTitle;

TEST(LzwExpandTest, ShouldReportLackOfMemoryAndTellTheHost) {
  SetLzwNoMemoryNotifier([](const char* text, const char* title) {
    ++gNotified;
    gText = text;
    gTitle = title;
  });
  SetLzwAllocatorForTesting([](size_t) -> void* { return nullptr; }, [](void* p) { std::free(p); });
  Expanded e = Expand(Stream({{65, 9}, {256, 9}}));
  // Both hooks are reset before the checks, so later tests expand with the normal allocator and no
  // notifier.
  SetLzwAllocatorForTesting(nullptr, nullptr);
  SetLzwNoMemoryNotifier(nullptr);
  EXPECT_EQ(e.result, kLzwNoMemory);
  EXPECT_EQ(gNotified, 1);
  EXPECT_EQ(gText, "Not enough memory!");
  EXPECT_EQ(gTitle, "Error");
  // Once the default allocator is back, the same stream expands normally.
  EXPECT_EQ(Expand(Stream({{65, 9}, {256, 9}})).result, kLzwOk);
}

TEST(LzwExpandTest, ShouldTreatAMissingOutputAsNoRoom) {
  Bytes in = Stream({{65, 9}, {256, 9}});
  size_t length = 99;
  // A null output is treated as zero room, giving kLzwOutputFull with the length set to 0.
  EXPECT_EQ(LzwExpand(in.data(), in.size(), nullptr, 100, &length), kLzwOutputFull);
  EXPECT_EQ(length, 0u);
  // A null input is refused as not LZW, even with a null length pointer.
  EXPECT_EQ(LzwExpand(nullptr, 10, nullptr, 0, nullptr), kLzwNotLzw);
}

}  // namespace
}  // namespace kx::channel
