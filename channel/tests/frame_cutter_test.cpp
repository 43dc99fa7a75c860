// Cutting frames out of a byte stream: the four headers, carriers, bad input and splits.
#include <gtest/gtest.h>

#include <random>

#include "channel/FrameCutter.h"
#include "support/ExpandEncoders.h"

namespace kx::channel {
namespace {

using Bytes = std::vector<uint8_t>;

// A FRAME_HEAD: the mark, a type byte, a little-endian 16-bit data length, then n copies of fill.
Bytes Head(uint8_t type, size_t n, uint8_t fill = 0x11) {
  Bytes b{kFrameMark, type, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
  b.insert(b.end(), n, fill);
  return b;
}
// A FRAME_HEAD_EX: the mark and kExMark, then little-endian 16-bit type, flags and data length,
// then the data.
Bytes HeadEx(uint16_t type, uint16_t flags, const Bytes& data) {
  Bytes b{kFrameMark, kExMark, static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(flags),
          static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
// A LONG_FRAME_HEAD: a 32-byte header with the kind in byte 1 and the little-endian data length in
// bytes 8 and 9, followed by n bytes of 0x22.
Bytes Long(uint8_t kind, size_t n) {
  Bytes b(32, 0);
  b[0] = kLongMark;
  b[1] = kind;
  b[4] = 7;
  b[8] = static_cast<uint8_t>(n);
  b[9] = static_cast<uint8_t>(n >> 8);
  b.insert(b.end(), n, 0x22);
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// An extended frame of kCarrierType whose data starts with the block's size. sizeDelta shifts that
// recorded size away from the real one to build a bad carrier.
Bytes Carrier(const Bytes& block, uint16_t flags = 0, int sizeDelta = 0) {
  Bytes data{static_cast<uint8_t>(block.size() + sizeDelta), static_cast<uint8_t>((block.size() + sizeDelta) >> 8)};
  data.insert(data.end(), block.begin(), block.end());
  return HeadEx(kCarrierType, flags, data);
}
// Like Carrier, but the data holds the BlockEncode output, the size field records the unencoded
// size plus sizeDelta, and the compressed flag is set.
Bytes Compressed(const Bytes& block, int sizeDelta = 0) {
  Bytes enc = testing::BlockEncode(block);
  uint16_t total = static_cast<uint16_t>(block.size() + sizeDelta);
  Bytes data{static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8)};
  data.insert(data.end(), enc.begin(), enc.end());
  return HeadEx(kCarrierType, kCarrierCompressed, data);
}

// Every frame cut from `stream` fed in pieces cut at `cuts`.
std::vector<Bytes> CutAll(const Bytes& stream, const std::vector<size_t>& cuts = {}) {
  FrameCutter c;
  std::vector<Bytes> out;
  size_t at = 0;
  auto drain = [&] {
    FrameView f;
    while (c.Next(&f)) out.emplace_back(f.data, f.data + f.size);
  };
  for (size_t cut : cuts) {
    // Cuts that do not move forward or that lie past the end are ignored, so a cut list may start
    // at 0 or repeat a position.
    if (cut <= at || cut > stream.size()) continue;
    c.Write(stream.data() + at, cut - at);
    drain();
    at = cut;
  }
  // The rest as the receive thread reads it: at most kReadSize bytes at a time.
  for (; at < stream.size(); at += kReadSize) {
    c.Write(stream.data() + at, std::min(kReadSize, stream.size() - at));
    drain();
  }
  return out;
}

// The third frame has 54 bytes, but only 20 arrive at first. Next must yield the first two frames
// and then report nothing until the other 34 are written.
TEST(FrameCutterTest, ShouldQueueTwoFramesAndTheThirdOnlyWhenItsRestArrives) {
  Bytes a = Head(1, 10), b = Head(2, 0), c = Head(3, 50);
  FrameCutter cut;
  Bytes first = Cat({a, b, Bytes(c.begin(), c.begin() + 20)});
  cut.Write(first.data(), first.size());
  FrameView f;
  ASSERT_TRUE(cut.Next(&f));
  EXPECT_EQ(Bytes(f.data, f.data + f.size), a);
  ASSERT_TRUE(cut.Next(&f));
  EXPECT_EQ(Bytes(f.data, f.data + f.size), b);
  EXPECT_FALSE(cut.Next(&f));
  cut.Write(c.data() + 20, c.size() - 20);
  ASSERT_TRUE(cut.Next(&f));
  EXPECT_EQ(Bytes(f.data, f.data + f.size), c);
  EXPECT_FALSE(cut.Next(&f));
}

struct StreamCase {
  const char* name;
  Bytes stream;
  std::vector<Bytes> frames;
};

TEST(FrameCutterTest, ShouldCutEveryHeaderKindAndSkipWhatCannotBeAFrame) {
  Bytes ex = HeadEx(0x0210, 0, {1, 2, 3, 4});
  Bytes la = Long(kLongKindA, 100), lc = Long(kLongKindC, 0);
  Bytes maxHead = Head(5, kMaxHeadData), maxEx = HeadEx(9, 0, Bytes(kMaxHeadExData, 3));
  Bytes maxLong = Long(kLongKindA, kMaxLongData);
  Bytes tooLong = {kFrameMark, 5, 0xFD, 0x87};  // 34,813: one more than a FRAME_HEAD may carry
  Bytes tooLongEx = {kFrameMark, kExMark, 1, 0, 0, 0, 0xF9, 0x87};  // 34,809
  Bytes tooLongLong(32, 0);
  tooLongLong[0] = kLongMark;
  tooLongLong[1] = kLongKindA;
  tooLongLong[8] = 0xE1;  // 34,785
  tooLongLong[9] = 0x87;
  Bytes ok = Head(7, 3);
  // Each case lists the frames expected from its stream. Garbage and every malformed frame or
  // carrier must be skipped without losing the frame that follows, and a carrier gives up the
  // inner frames it holds in order.
  std::vector<StreamCase> cases = {
      {"each kind", Cat({Head(1, 2), ex, la, lc}), {Head(1, 2), ex, la, lc}},
      {"largest of each kind", Cat({maxHead, maxEx, maxLong}), {maxHead, maxEx, maxLong}},
      {"garbage before a frame", Cat({Bytes{'x', 'y', 0, 0xF9, 0x00}, ok}), {ok}},
      {"oversize FRAME_HEAD", Cat({tooLong, ok}), {ok}},
      {"oversize FRAME_HEAD_EX", Cat({tooLongEx, ok}), {ok}},
      {"oversize LONG_FRAME_HEAD", Cat({tooLongLong, ok}), {ok}},
      {"only garbage", Bytes(100, 'z'), {}},
      {"stored carrier of three", Carrier(Cat({Head(1, 1), HeadEx(2, 0, {9}), Head(3, 0)})),
       {Head(1, 1), HeadEx(2, 0, {9}), Head(3, 0)}},
      {"frames around a carrier", Cat({ok, Carrier(Head(4, 4)), ok}), {ok, Head(4, 4), ok}},
      {"compressed carrier", Compressed(Cat({Head(1, 300, 'a'), Head(2, 40, 'b')})), {Head(1, 300, 'a'), Head(2, 40, 'b')}},
      {"stored carrier whose size is wrong", Cat({Carrier(Head(1, 1), 0, 1), ok}), {ok}},
      {"compressed carrier one byte short of its size", Cat({Compressed(Head(1, 30), 1), ok}), {ok}},
      {"compressed carrier one byte past its size", Cat({Compressed(Head(1, 30), -1), ok}), {ok}},
      {"carrier with unknown flags", Cat({Carrier(Head(1, 1), 0x40), ok}), {ok}},
      {"carrier too short for its size", Cat({HeadEx(kCarrierType, 0, {5}), ok}), {ok}},
      {"carrier whose inner frame runs past the block", Cat({Carrier(Cat({Head(1, 1), Bytes{':', 1, 9, 0}})), ok}),
       {Head(1, 1), ok}},
      {"carrier holding garbage", Cat({Carrier(Bytes{'?', 1, 0, 0}), ok}), {ok}},
  };
  for (const auto& c : cases) EXPECT_EQ(CutAll(c.stream), c.frames) << c.name;
}

TEST(FrameCutterTest, ShouldCutTheSameFramesHoweverTheStreamIsSplit) {
  // Six frames come out: the carrier yields two, the junk yields none, and each other piece yields
  // one.
  Bytes stream = Cat({Head(1, 3), Bytes{'j', 'u', 'n', 'k'}, Carrier(Cat({Head(2, 2), Head(3, 1)})), Long(kLongKindC, 9),
                      Compressed(Head(4, 99)), HeadEx(6, 0, {1})});
  std::vector<Bytes> whole = CutAll(stream);
  ASSERT_EQ(whole.size(), 6u);
  std::vector<size_t> ones;
  // Cutting at every byte boundary feeds the cutter one byte at a time.
  for (size_t i = 1; i < stream.size(); ++i) ones.push_back(i);
  EXPECT_EQ(CutAll(stream, ones), whole);
  // A fixed seed keeps the split points the same on each run. Steps range from 1 to 40 bytes.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<size_t> cuts;
    for (size_t at = 0; at < stream.size(); at += 1 + rng() % 40) cuts.push_back(at);
    EXPECT_EQ(CutAll(stream, cuts), whole) << "round " << round;
  }
}

TEST(FrameCutterTest, ShouldRefuseWritesThatDoNotFitAndClearAfterManyRefusals) {
  FrameCutter c;
  // The header claims 0x7FFF data bytes, but only 40,000 bytes are written, so the frame never
  // completes and all of them stay buffered.
  Bytes big(kRingSize - 1, ':');
  big[1] = 1;
  big[2] = 0xFF;
  big[3] = 0x7F;  // a frame that never completes
  EXPECT_EQ(c.Write(big.data(), 40000), 40000u);
  Bytes more(30000, 0);
  // A write that does not fit whole is refused entirely and returns 0, leaving the buffered bytes
  // unchanged.
  EXPECT_EQ(c.Write(more.data(), more.size()), 0u) << "does not fit";
  EXPECT_EQ(c.buffered(), 40000u);
  // Together with the refusal above, these make 101 refusals in a row.
  for (int i = 0; i < 100; ++i) c.Write(more.data(), more.size());
  EXPECT_EQ(c.buffered(), 0u) << "the ring is cleared after more than 100 refusals in a row";
}

}  // namespace
}  // namespace kx::channel
