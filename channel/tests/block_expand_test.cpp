/*
 * Tests BlockExpand in three ways: hand-built token streams with their expected bytes or refusals,
 * streams made by the support encoder that must expand back to their source, and random streams
 * that must match the support ring model byte for byte. The Expand helper is used throughout, so
 * every test also checks that nothing lands at the byte just past the capacity.
 */
#include "channel/BlockExpand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ExpandEncoders.h"

namespace kx::channel {
namespace {

using testing::Bytes;

struct Expanded {
  int result;
  Bytes output;
};

// From an exactly sized copy into a buffer with a sentinel just past the capacity.
Expanded Expand(const Bytes& in, size_t capacity = 1 << 16) {
  std::vector<uint8_t> exact(in);
  Bytes out(capacity + 1, 0xEE);
  int rc = BlockExpand(out.data(), capacity, exact.empty() ? nullptr : exact.data(), exact.size());
  EXPECT_EQ(out[capacity], 0xEE) << "wrote past the capacity";
  out.resize(rc > 0 ? static_cast<size_t>(rc) : 0);
  return {rc, out};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

Bytes Ascending(size_t n, uint8_t first = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

TEST(BlockExpandTest, ShouldExpandEveryTokenKind) {
  struct Case {
    const char* what;
    Bytes in;
    Bytes output;
  };
  const Bytes abc = {120, 121, 122};
  // Worked example of the 64-255 row: token 135 gives copyLength (135 >> 5) + 1 = 5, ringPos ((135
  // >> 2) & 7) + 8 * 0 = 1 and 3 literals. Slots 1 and 2 give 121 and 122, and slots 3-5 are not
  // yet written, so they give zeros. In the "reads before it writes" row, the copy from slot 0
  // gives 7, 8 and then zeros, not a repeated 7, 8.
  const Case cases[] = {
      {"short literal run then end", {3, 1, 2, 3, 4, 5, 6, 0, 0}, {1, 2, 3, 4, 5, 6}},
      {"literals and a copy from position 0", {0, 3, 120, 121, 122, 64, 0}, {120, 121, 122, 120, 121, 122}},
      {"literal run 0 n", Cat({{0, 200}, Ascending(200)}), Ascending(200)},
      {"literal run of 18", Cat({{15}, Ascending(18)}), Ascending(18)},
      {"long copy 32 with two literals", Cat({{0, 3}, abc, {32, 5, (1 << 2) | 2, 0, 7, 8}}),
       {120, 121, 122, 121, 122, 0, 0, 0, 7, 8}},
      {"long copy of zero bytes", Cat({{0, 3}, abc, {32, 0, 3, 0, 9, 9, 9}}), {120, 121, 122, 9, 9, 9}},
      {"copy 34-39 from 64 * b", Cat({{0, 3}, abc, {39, (1 << 2) | 1, 0, 5}}),
       {120, 121, 122, 121, 122, 0, 0, 0, 0, 0, 0, 5}},
      {"copy 64-255 with literals", Cat({{0, 3}, abc, {(4 << 5) | (1 << 2) | 3, 0, 1, 2, 3}}),
       {120, 121, 122, 121, 122, 0, 0, 0, 1, 2, 3}},
      {"never-written positions give zeros", {0, 1, 9, 32, 4, 50 << 2, 60}, {9, 0, 0, 0, 0}},
      {"copy reads before it writes", Cat({{0, 2, 7, 8}, {(5 << 5), 0}}), {7, 8, 7, 8, 0, 0, 0, 0}},
      {"unused token bytes are skipped", Cat({{16, 1, 1, 2, 3, 4, 33, 40, 63, 31}, {0, 0}}), {1, 2, 3, 4}},
      {"no end token", Cat({{1}, Ascending(4)}), Ascending(4)},
      {"only the end token", {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Expanded e = Expand(c.in);
    EXPECT_EQ(e.result, static_cast<int>(c.output.size()));
    EXPECT_EQ(e.output, c.output);
  }
}

TEST(BlockExpandTest, ShouldWrapRingPositionsAndFollowTheLatestBytes) {
  // 4,100 literal bytes: ring slots 0-3 now hold bytes 4096-4099; a copy from 4094 reads the
  // slots 4094, 4095, 0, 1 in that order. The literal runs are not a multiple of the ring.
  Bytes data(4100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  Bytes in;
  // Forty-one literal runs of 100 bytes, each with its own 0, 100 token, give 4,100 bytes.
  for (size_t i = 0; i < data.size(); i += 100) {
    in.push_back(0);
    in.push_back(100);
    in.insert(in.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i) + 100);
  }
  const size_t pos = 4094;
  // 4094 is split as (4094 & 63) << 2 = 248 in the third byte and 4094 >> 6 = 63 in the fourth, so
  // (248 >> 2) + 64 * 63 = 4094.
  in.insert(in.end(), {32, 4, static_cast<uint8_t>((pos & 63) << 2), static_cast<uint8_t>(pos >> 6)});
  // And the same position named past the ring's size (c >> 2) + 64 * b = 4094 + 4096.
  const size_t far = pos + 4096;
  // far = 8190 gives bytes 248 and 127 and ringPos 8190, which the ring mask folds to 4094. The
  // trailing 0, 0 is the end token.
  in.insert(in.end(), {32, 2, static_cast<uint8_t>((far & 63) << 2), static_cast<uint8_t>(far >> 6), 0, 0});
  Expanded e = Expand(in);
  Bytes want = data;
  want.insert(want.end(), {data[4094], data[4095], data[4096], data[4097]});
  // The first copy's output went to slots 4-7, so slots 4094 and 4095 are unchanged.
  want.insert(want.end(), {data[4094], data[4095]});
  ASSERT_EQ(e.result, static_cast<int>(want.size()));
  EXPECT_EQ(e.output, want);
}

TEST(BlockExpandTest, ShouldRefuseMalformedBlocks) {
  struct Case {
    const char* what;
    Bytes in;
    size_t capacity;
  };
  // Capacity 3 fails for 3 bytes because the limit is capacity - 1 = 2. With capacity 1 the limit
  // is 0, so even a single literal is refused.
  const Case cases[] = {
      {"empty input", {}, 100},
      {"zero capacity", {0, 0}, 0},
      {"lone zero", {0}, 100},
      {"bytes after the end token", {0, 0, 1}, 100},
      {"end token twice", {0, 0, 0, 0}, 100},
      {"literal run cut short", {0, 5, 1, 2}, 100},
      {"short run cut short", {2, 1, 2, 3, 4}, 100},
      {"long copy cut", {0, 1, 9, 32, 3, 0}, 100},
      {"copy 34-39 cut", {0, 1, 9, 35, 0}, 100},
      {"copy 64-255 cut", {0, 1, 9, 64}, 100},
      {"copy literals cut", {0, 1, 9, 64 | 3, 0, 1, 2}, 100},
      {"output reaches the capacity", {0, 3, 1, 2, 3}, 3},
      {"any output with capacity 1", {0, 1, 5, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Expand(c.in, c.capacity).result, -1);
  }
  uint8_t out[4];
  const uint8_t in[] = {0, 0};
  EXPECT_EQ(BlockExpand(nullptr, 4, in, 2), -1);
  EXPECT_EQ(BlockExpand(out, 4, nullptr, 2), -1);
  // A lone end token with capacity 1 writes nothing, so it returns 0 and not -1.
  EXPECT_EQ(BlockExpand(out, 1, in, 2), 0);
}

// There is exactly one capacity below which expanding fails: the output size plus one.
TEST(BlockExpandTest, ShouldFailOnlyWhenTheOutputPassesCapacityLessOne) {
  const Bytes data = testing::MakeQuoteRecords(10, 2);
  const Bytes in = testing::BlockEncode(data);
  // Capacity 0 is refused by the argument check. Every other capacity up to data.size() leaves a
  // limit below the output size.
  for (size_t capacity = 0; capacity <= data.size() + 3; ++capacity) {
    SCOPED_TRACE(capacity);
    Expanded e = Expand(in, capacity);
    EXPECT_EQ(e.result, capacity > data.size() ? static_cast<int>(data.size()) : -1);
  }
}

TEST(BlockExpandTest, ShouldRoundTripEncodedData) {
  std::mt19937 rng(77);
  Bytes randomBytes(30000), fewSymbols(60000);
  for (auto& b : randomBytes) b = static_cast<uint8_t>(rng());
  for (auto& b : fewSymbols) b = static_cast<uint8_t>("xy z"[rng() % 4]);
  const std::pair<const char*, Bytes> inputs[] = {{"records", testing::MakeQuoteRecords(3000, 8)},
                                                  {"random", randomBytes},
                                                  {"few symbols", fewSymbols},
                                                  {"one byte repeated", Bytes(20000, 'q')},
                                                  {"single byte", Bytes{1}}};
  for (const auto& [name, data] : inputs) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(::testing::Message() << name << ", seed " << seed);
      // Each seed changes one encoder option, so every input is expanded with and without an end
      // token, with spare bytes, and in non-varied form.
      const Bytes in = testing::BlockEncode(
          data, {.writeEnd = seed != 2, .spareBytes = seed == 3, .varied = seed != 4, .seed = seed});
      // Ten spare bytes let some of the fixed 8- and 16-byte stores take place. The sentinel check
      // in Expand still proves they stay within the capacity.
      Expanded e = Expand(in, data.size() + 10);
      ASSERT_EQ(e.result, static_cast<int>(data.size()));
      EXPECT_EQ(e.output, data);
    }
  }
}

// Random token streams, valid or not, must give what the plain ring model gives.
TEST(BlockExpandTest, ShouldAgreeWithTheRingModelOnArbitraryInput) {
  std::mt19937 rng(2026);
  for (int trial = 0; trial < 3000; ++trial) {
    Bytes in(1 + rng() % 300);
    for (auto& b : in) b = static_cast<uint8_t>(rng());
    // For a one-byte input both stores hit in[0], which leaves the single byte 255.
    if (trial % 2 == 0) in[0] = 0, in[1 % in.size()] = 255;  // a long literal run to copy from
    // Only odd trials reach this branch, so the even-trial header above never mixes in. Clearing
    // the low two bits of c removes the copy tokens' literals, and each 32 token copies 255 bytes.
    if (trial % 4 == 1) {
      // Well-formed tokens with long copies, so the output runs several times round the ring.
      in.clear();
      for (int t = 0; t < 80; ++t) {
        const uint8_t c = static_cast<uint8_t>(rng()), b = static_cast<uint8_t>(rng());
        switch (rng() % 4) {
          case 0: in.insert(in.end(), {0, 40}); in.resize(in.size() + 40, c); break;
          case 1: in.insert(in.end(), {32, 255, static_cast<uint8_t>(c & ~3), b}); break;
          case 2: in.insert(in.end(), {static_cast<uint8_t>(34 + rng() % 6), static_cast<uint8_t>(c & ~3), b}); break;
          default: in.insert(in.end(), {static_cast<uint8_t>(64 | (c & ~3)), b}); break;
        }
      }
    }
    // Every third trial gets a capacity of 1-64, so the refusal when the output outgrows the limit
    // is also compared with the model.
    const size_t capacity = trial % 3 == 0 ? 1 + rng() % 64 : 100000;
    testing::RingResult want = testing::RingModelExpand(in, capacity);
    Expanded got = Expand(in, capacity);
    // The results must agree even on refusals. Outputs are compared only on success, since Expand
    // empties them on -1.
    ASSERT_EQ(got.result, want.result) << "trial " << trial;
    if (want.result >= 0) {
      ASSERT_EQ(got.output, want.output) << "trial " << trial;
    }
  }
}

}  // namespace
}  // namespace kx::channel
