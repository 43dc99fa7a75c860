// Building and cutting frames, checked against the simulator's own independent reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FrameCodec.h"
#include "protocol/WireConstants.h"
#include "sim/SimFrames.h"

namespace kx::link {
namespace {

const platform::LocalTime kUtc{2026, 3, 4, 5, 6, 7, 0, 3};

std::string Build(const std::string& type, const std::string& body, uint32_t seq = 12, bool scramble = true) {
  char out[kFrameLimit];
  BuiltFrame b;
  EXPECT_TRUE(BuildFrame(out, sizeof out, type, "acct", "0004", seq, body, kUtc, &b));
  if (scramble) kx::wire::Scramble(out + b.regionBegin, b.regionEnd - b.regionBegin);
  return std::string(out, b.length);
}

TEST(FrameCodecTest, ShouldBuildTheExactPlainLayout) {
  std::string f = Build("11200", "10908=7\x01", 12, false);
  std::string body = "35=11200\x01" "49=acct\x01" "56=0004\x01" "34=12\x01" "10908=7\x01" "52=20260304-05:06:07\x01";
  std::string head = "8=FIX.4.2\x01" "9=" + std::to_string(body.size()) + "\x01";
  unsigned sum = kx::wire::Checksum((head + body).data(), head.size() + body.size());
  char ck[8];
  std::snprintf(ck, sizeof ck, "10=%03u\x01", sum);
  EXPECT_EQ(f, head + body + ck);
}

TEST(FrameCodecTest, ShouldScrambleOnlyTheRegionAndBeReadableByAnIndependentPeer) {
  std::string plain = Build("11200", "10908=7\x01", 12, false);
  std::string scr = Build("11200", "10908=7\x01", 12, true);
  ASSERT_EQ(plain.size(), scr.size());
  size_t region = plain.find("34=");
  EXPECT_EQ(plain.substr(0, region), scr.substr(0, region));
  EXPECT_EQ(plain.substr(plain.size() - 8), scr.substr(scr.size() - 8));
  EXPECT_NE(plain.substr(region, 10), scr.substr(region, 10));
  std::string buf = scr;
  kx::sim::SimMessage m;
  std::string why;
  ASSERT_EQ(kx::sim::TakeFrame(&buf, true, &m, &why), kx::sim::SimCut::kFrame) << why;
  EXPECT_EQ(m.frame, plain);
}

TEST(FrameCodecTest, ShouldRefuseFramesOf4096BytesOrMoreWithoutWritingPastTheBuffer) {
  // The body length grows from two digits to four: a body of b bytes makes a frame of
  // overhead + 2 + b bytes. The largest that fits is 4,095 bytes; one more byte fails.
  size_t overhead = Build("0", "").size();
  const size_t largest = kFrameLimit - 1 - overhead - 2;
  for (size_t bodyLen : {largest, largest + 1}) {
    std::string body = "1=" + std::string(bodyLen - 3, 'x') + "\x01";
    std::vector<char> out(kFrameLimit + 16, '\x7f');
    BuiltFrame b;
    bool ok = BuildFrame(out.data(), kFrameLimit, "0", "acct", "0004", 12, body, kUtc, &b);
    EXPECT_EQ(ok, bodyLen == largest) << bodyLen;
    if (ok) {
      EXPECT_EQ(b.length, kFrameLimit - 1);
    }
    for (size_t i = kFrameLimit; i < out.size(); ++i) ASSERT_EQ(out[i], '\x7f');
  }
}

// Every split point of a frame: nothing before the last byte is a frame, the whole is.
TEST(FrameCodecTest, ShouldNeedMoreUntilTheLastByteAtEverySplit) {
  std::string f = Build("11250", "10903=\xd6\xd0\xce\xc4\x01");
  for (size_t n = 0; n < f.size(); ++n) {
    std::vector<char> part(f.begin(), f.begin() + static_cast<long>(n));
    CutInfo info;
    ASSERT_EQ(CutFrame(part.data(), n, &info), CutResult::kNeedMore) << n;
  }
  std::string withNext = f + "8=FI";
  CutInfo info;
  ASSERT_EQ(CutFrame(withNext.data(), withNext.size(), &info), CutResult::kFrame);
  EXPECT_EQ(info.length, f.size());
  EXPECT_STREQ(info.msgType, "11250");
  std::vector<char> copy(withNext.begin(), withNext.end());
  kx::wire::Unscramble(copy.data() + info.regionBegin, info.trailerSoh - info.regionBegin);
  EXPECT_TRUE(ChecksumMatches(copy.data(), info));
}

TEST(FrameCodecTest, ShouldSkipStrayBytesBeforeTheFrameStart) {
  std::string f = "\x01zz" + Build("0", "");
  CutInfo info;
  ASSERT_EQ(CutFrame(f.data(), f.size(), &info), CutResult::kFrame);
  EXPECT_EQ(info.skip, 3u);
}

TEST(FrameCodecTest, ShouldReportBytesThatCanNeverBeAFrame) {
  std::string good = Build("0", "", 1, false);
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  std::string bodyLen = good.substr(good.find("9=") + 2, 2);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"9 not second", with("\x01" "9=", "\x01" "7=")},
      {"letters in length", with("9=" + bodyLen, "9=4x")},
      {"six-digit length", with("9=" + bodyLen, "9=100000")},
      {"35 not third", with("35=0", "36=0")},
      {"length one short", with("9=" + bodyLen, "9=" + std::to_string(std::stoi(bodyLen) - 1))},
      {"checksum letters", good.substr(0, good.size() - 4) + "1x3\x01"},
      {"claims 40,000 bytes", "8=FIX.4.2\x01" "9=40000\x01" "35=0\x01"},
  };
  for (const auto& [name, bytes] : cases) {
    CutInfo info;
    EXPECT_EQ(CutFrame(bytes.data(), bytes.size(), &info), CutResult::kError) << name;
    EXPECT_NE(info.error, nullptr) << name;
  }
}

// Faults the link recovers from: stray bytes are skipped (all but what may start "8=FIX"), an
// over-long type is cut, and a checksum mismatch is reported but the frame is still whole.
TEST(FrameCodecTest, ShouldCutThroughRecoverableStreamFaults) {
  struct Case {
    const char* name;
    std::string bytes;
    CutResult result;
    size_t skip;
  };
  const std::string frame = Build("0", "");
  const Case cases[] = {
      {"only stray bytes", std::string(25, 'a'), CutResult::kNeedMore, 25},
      {"stray bytes and a partial start", std::string(40, 'z') + "8=F", CutResult::kNeedMore, 40},
      {"a start that is not one", "8=FOX" + std::string(20, 'y'), CutResult::kNeedMore, 25},
      {"stray bytes before a frame", "abc8=F8" + frame, CutResult::kFrame, 7},
  };
  for (const Case& c : cases) {
    CutInfo info;
    EXPECT_EQ(CutFrame(c.bytes.data(), c.bytes.size(), &info), c.result) << c.name;
    EXPECT_EQ(info.skip, c.skip) << c.name;
  }
  const std::string longType(45, 'T');
  std::string f = Build(longType, "10908=1\x01", 3, false);
  CutInfo info;
  ASSERT_EQ(CutFrame(f.data(), f.size(), &info), CutResult::kFrame);
  EXPECT_EQ(std::string(info.msgType), longType.substr(0, kMsgTypeMax));
  EXPECT_EQ(info.length, f.size());
}

TEST(FrameCodecTest, ShouldDetectAChangedByteThroughTheChecksum) {
  std::string f = Build("11250", "10908=77\x01", 5, false);
  f[f.find("10908=77") + 6] = '8';
  CutInfo info;
  ASSERT_EQ(CutFrame(f.data(), f.size(), &info), CutResult::kFrame);
  EXPECT_FALSE(ChecksumMatches(f.data(), info));
  // Scrambled, the same change is found by the pass that unscrambles.
  std::string g = Build("11250", "10908=77\x01", 5, true);
  ASSERT_EQ(CutFrame(g.data(), g.size(), &info), CutResult::kFrame);
  std::string h = g;
  EXPECT_TRUE(OpenFrame(h.data(), info, true));
  h = g;
  h[info.regionBegin + 3] ^= 0x10;
  EXPECT_FALSE(OpenFrame(h.data(), info, true));
}

}  // namespace
}  // namespace kx::link

namespace kx::link {
namespace {

// The ring cutter the receive thread runs, with a work area of exactly the documented size: a
// frame of the longest kind behind stray bytes is cut whole without writing past it, and the
// frames around it come out in order whether the bytes arrive at once or in small reads.
TEST(FrameCodecTest, ShouldCutFramesFromTheRingAlikeForAnySplit) {
  // Built by the simulator: the link's own builder never makes frames this long.
  std::string big = kx::sim::BuildServerFrame("11250", "acct", "0004", 3, "10903=" + std::string(30000, 'x') + "\x01", true);
  ASSERT_GT(big.size(), 30000u);
  const std::string stream = std::string(4000, 's') + big + "zz" + Build("0", "", 2) + Build("11250", "10908=9\x01", 4);
  for (size_t step : {stream.size(), size_t{1000}, size_t{7}}) {
    CByteRing ring;
    std::vector<char> work(kOversizeLimit + 1);
    std::vector<size_t> lengths;
    size_t skipped = 0;
    for (size_t off = 0; off < stream.size(); off += step) {
      const size_t k = std::min(step, stream.size() - off);
      ASSERT_EQ(ring.Write(stream.data() + off, k), static_cast<long>(k));
      CutInfo info;
      RingCut r = CutRing(ring, work.data(), true, &info, [&](size_t n) { skipped += n; },
                          [&](char*, const CutInfo& i, bool sumOk) {
                            EXPECT_TRUE(sumOk);
                            lengths.push_back(i.length);
                            return true;
                          });
      ASSERT_EQ(r, RingCut::kIdle) << step;
    }
    EXPECT_EQ(skipped, 4002u) << step;
    EXPECT_EQ(lengths, (std::vector<size_t>{big.size(), Build("0", "", 2).size(), Build("11250", "10908=9\x01", 4).size()}))
        << step;
    EXPECT_EQ(ring.Buffered(), 0u);
  }
}

}  // namespace
}  // namespace kx::link
