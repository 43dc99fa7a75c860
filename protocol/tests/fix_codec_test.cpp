/*
 * Exercises the FIX codec end to end. Messages are built with the packet builder, fed back whole,
 * in two slices or byte by byte through the stream reader, and then checked field by field.
 * Malformed, overlong and over-full messages must fail with a specific FixError and deliver
 * nothing. Hand-built frames, scrambled from field 34 up to the last SOH, test the field limit and
 * the unscramble pass, whose scalar, SSSE3 and AVX2 paths must agree in verdict, bytes and index.
 * The frame cutter is run in both dialects, and the log dump is checked for masking the password.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Encoding.h"
#include "protocol/FixPacket.h"
#include "protocol/FixStream.h"
#include "protocol/FrameCut.h"
#include "protocol/WireConstants.h"
#include "protocol/ScrambleFast.h"
#include "protocol/WireMessage.h"

using namespace kx::fix;

namespace {

// Per delivered message, in order: its 35 value and its 10001 value, which is empty when the
// message has none.
struct Parsed {
  std::vector<std::string> types;
  std::vector<std::string> accounts;  // 10001 of each message
  int error = 0;
  FixError why = FixError::None;
};

// Feeds `wire` in the given slice sizes, as a receiver does with each receive.
Parsed FeedSlices(const std::string& wire, const std::vector<size_t>& slices) {
  Parsed out;
  FixPacket p;
  p.Clear();
  size_t pos = 0, s = 0;
  while (pos < wire.size()) {
    // Slices past the end of the list take the rest of the wire in one chunk. An empty list
    // therefore feeds the whole stream in one receive, and {cut} gives two receives: cut bytes,
    // then the remainder.
    size_t chunk = s < slices.size() ? slices[s++] : wire.size() - pos;
    chunk = std::min(chunk, wire.size() - pos);
    // A separate receive buffer with a sentinel just past its end.
    std::string recv = wire.substr(pos, chunk) + '\xEE';
    pos += chunk;
    // Only chunk bytes are passed, so the 0xEE sentinel sits just outside the fed length and is
    // never part of any message.
    int r = FeedStream(p, recv.data(), chunk, [&](FixPacket& m) {
      out.types.emplace_back(GetField(m, "35"));
      out.accounts.emplace_back(GetField(m, "10001"));
      return true;
    });
    // The first negative result stops feeding and records the packet's error; messages delivered
    // before it stay in out.
    if (r < 0) {
      out.error = -1;
      out.why = p.error;
      return out;
    }
  }
  return out;
}

// 10002 carries the password, which the log dump must show only as "***".
std::string Login(const std::string& account, uint32_t seq = 1) {
  return EncodeWire("A", account, "0003", {{"10001", account}, {"10002", "secret"}, {"10444", "1"}}, seq);
}

}  // namespace

TEST(FixCodec, ShouldRoundTripABuiltMessageWithoutLeadingZeros) {
  for (uint32_t seq : {1u, 10u, 4294967295u}) {
    std::string w = EncodeWire("11200", "0003", "acct", {{"10908", "42"}}, seq);
    ASSERT_FALSE(w.empty());
    // "8=FIX.5.0\x01" is 10 bytes and "9=" 2 more, so index 12 is BodyLength's first digit; it
    // must not be '0' for any of the three sequence numbers.
    EXPECT_EQ(w.substr(0, 12), "8=FIX.5.0\x01" "9=");
    EXPECT_NE(w[12], '0');
    // The trailer is the last 7 bytes: "10=", three checksum digits and the closing SOH.
    EXPECT_EQ(w.substr(w.size() - 7, 3), "10=");
    FixPacket p;
    p.Clear();
    std::memcpy(p.data, w.data(), w.size());
    p.used() = static_cast<uint16_t>(w.size());
    ASSERT_EQ(FeedAndParse(p), 0);
    ASSERT_EQ(p.parseState, kComplete);
    // 4294967295 checks that the largest uint32 comes back as its full decimal text in 34.
    EXPECT_EQ(GetField(p, "34"), std::to_string(seq));
    EXPECT_EQ(GetField(p, "10908"), "42");
    // EncodeWire called without a time puts this fixed SendingTime in 52.
    EXPECT_EQ(GetField(p, "52"), "20260105-09:30:00");
  }
}

TEST(FixCodec, ShouldGiveTheSameMessagesForEverySplitOfTheStream) {
  // The third message carries 10001=u2 in its body while its sender is u1, so accounts records
  // {u1, "", u2}.
  std::string stream = Login("u1") + EncodeWire("0", "u1", "0003", {}, 2) +
                       EncodeWire("11200", "u1", "0003", {{"10908", "7"}, {"10001", "u2"}}, 3);
  Parsed whole = FeedSlices(stream, {});
  ASSERT_EQ(whole.error, 0);
  ASSERT_EQ(whole.types, (std::vector<std::string>{"A", "0", "11200"}));
  // Every split point from 1 to size-1 is tried, so the split falls once inside each tag, value,
  // BodyLength, checksum and closing SOH. The messages found must never depend on it.
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    Parsed two = FeedSlices(stream, {cut});
    ASSERT_EQ(two.types, whole.types) << "cut at " << cut;
    EXPECT_EQ(two.accounts, whole.accounts);
  }
  // One byte per receive: every field arrives in pieces.
  Parsed bytes = FeedSlices(stream, std::vector<size_t>(stream.size(), 1));
  EXPECT_EQ(bytes.types, whole.types);
}

TEST(FixCodec, ShouldWaitForTheFinalSohOfTheTrailer) {
  std::string w = Login("u1");
  FixPacket p;
  p.Clear();
  // Everything but the closing SOH: the reader must wait (0, not complete) rather than accept the
  // message or fail it.
  std::memcpy(p.data, w.data(), w.size() - 1);
  p.used() = static_cast<uint16_t>(w.size() - 1);
  EXPECT_EQ(FeedAndParse(p), 0);
  EXPECT_NE(p.parseState, kComplete);
}

TEST(FixCodec, ShouldCountBodyLengthAndChecksumInGbkBytes) {
  // BodyLength and the checksum count the GBK bytes, which differ from the UTF-8 byte count of the
  // same text, so a mismatch shows up as a parse failure.
  const std::string text = platform::Utf8ToGbk("交易通道不存在");
  std::string w = EncodeWire("11750", "0003", "u1", {{"10903", text}}, 1);
  Parsed r = FeedSlices(w, {});
  ASSERT_EQ(r.error, 0);
  FixPacket p;
  p.Clear();
  std::memcpy(p.data, w.data(), w.size());
  p.used() = static_cast<uint16_t>(w.size());
  ASSERT_GE(FeedAndParse(p), 0);
  EXPECT_EQ(GetField(p, "10903"), text);
}

TEST(FixCodec, ShouldRejectMalformedMessages) {
  const std::string good = Login("u1");
  // Index of BodyLength's first digit: the SOH, "9" and "=" come before it.
  const size_t body9 = good.find("\x01" "9=") + 3;
  auto withChecksum = [](std::string w, const char* digits) {
    // The three checksum digits sit at size-4 to size-2, just before the closing SOH.
    w.replace(w.size() - 4, 3, digits);
    return w;
  };
  std::string wrongSum = good;
  {
    int cs = std::stoi(good.substr(good.size() - 4, 3));
    char d[8];
    // (cs + 1) % 256 keeps the digits within 000 to 255, so this is a wrong sum (BadChecksum) and
    // not a malformed trailer.
    std::snprintf(d, sizeof d, "%03d", (cs + 1) % 256);
    wrongSum = withChecksum(good, d);
  }
  std::string sumPlus256 = good;  // the right sum modulo 256, but not the three digits it has
  {
    int cs = std::stoi(good.substr(good.size() - 4, 3));
    // cs is at most 255, so cs + 256 is 256 to 511: still three digits and equal modulo 256.
    // Requiring BadChecksum means the digits are compared as written, not reduced modulo 256.
    sumPlus256 = withChecksum(good, std::to_string(cs + 256).c_str());
  }
  std::string alpha9 = good;
  alpha9[body9] = 'x';
  std::string long9 = good;
  long9.insert(body9, "0000");  // more than four digits
  std::string short9 = good;
  // "5" ends the body five bytes after the SOH of 9, before the rest of the header has ended.
  short9.replace(body9, good.find('\x01', body9) - body9, "5");  // ends inside the header
  std::string big9 = good;
  // 9999 claims a body larger than a packet can hold.
  big9.replace(body9, good.find('\x01', body9) - body9, "9999");
  // "first tag" begins with 9, "second tag" skips 9, and "garbage" is an HTTP request line; each
  // needs a specific error, not a wait for more bytes.
  struct Case { const char* name; std::string wire; FixError why; } cases[] = {
      {"checksum", wrongSum, FixError::BadChecksum},
      {"checksum digits", withChecksum(good, "0x1"), FixError::BadTrailer},
      {"checksum past 255", sumPlus256, FixError::BadChecksum},
      {"first tag", "9=FIX.5.0\x01", FixError::BadTag},
      {"second tag", "8=FIX.5.0\x01" "35=A\x01", FixError::BadTag},
      {"garbage", "GET / HTTP/1.1\r\n", FixError::BadTag},
      {"body length letters", alpha9, FixError::BadBodyLength},
      {"body length digits", long9, FixError::BadBodyLength},
      {"body length inside header", short9, FixError::BadBodyLength},
      {"body length past area", big9, FixError::BadBodyLength},
  };
  for (auto& c : cases) {
    Parsed r = FeedSlices(c.wire, {});
    EXPECT_EQ(r.error, -1) << c.name;
    EXPECT_EQ(r.why, c.why) << c.name;
    // A failed message must not reach the callback, not even partly.
    EXPECT_TRUE(r.types.empty()) << c.name;
  }
}

// Hand-built (not through the builder): 7 header fields, `bodyFields` body fields, the trailer.
static std::string HandBuilt(int bodyFields) {
  std::string body;
  // Each body field is 4 bytes, "1=x" and its SOH.
  for (int i = 0; i < bodyFields; ++i) body += "1=" "x\x01";
  std::string plain = "8=FIX.5.0\x01" "9=0000\x01" "35=0\x01" "49=a\x01" "56=b\x01" "34=1\x01" "52=x\x01" + body;
  // The search starts at 10, past the first SOH, to find the SOH that ends 9. BodyLength counts
  // from after it to the end of plain. With 92 body fields that is 25 header bytes + 368 = 393,
  // written as "0393" over the "0000".
  size_t soh9 = plain.find('\x01', 10);
  std::string len = std::to_string(plain.size() - soh9 - 1);
  plain.replace(soh9 - 4, 4, std::string(4 - len.size(), '0') + len);
  // The checksum is taken over the plain text before scrambling, so a reader has to unscramble
  // before it can verify.
  uint8_t sum = kx::wire::Checksum(plain.data(), plain.size());
  char cs[8];
  std::snprintf(cs, sizeof cs, "10=%03u\x01", sum);
  std::string wire = plain + cs;
  size_t region = wire.find("34=");
  // The scrambled region runs from "34=" up to, but not including, the SOH before "10=", which
  // stays plain like the trailer.
  kx::wire::Scramble(wire.data() + region, plain.size() - 1 - region);
  return wire;
}

// One rule for the builder and the parser: at most 100 fields, the trailer included.
TEST(FixCodec, ShouldHoldBuilderAndParserToTheSameFieldLimit) {
  // 7 header fields + 92 body fields + the trailer = 100 fields, which is accepted; 93 body fields
  // make 101.
  EXPECT_EQ(FeedSlices(HandBuilt(92), {}).error, 0);
  EXPECT_EQ(FeedSlices(HandBuilt(93), {}).why, FixError::TooManyFields);

  FixPacket p;
  BeginMessage(p, "0", "0003", "u", {2026, 1, 5, 9, 0, 0});
  int added = 0;
  while (AddField(p, "1=a")) ++added;
  EXPECT_EQ(p.error, FixError::TooManyFields);
  EXPECT_EQ(added, 92);
  // The failed add abandoned the message; the same fields without it finish and parse whole.
  BeginMessage(p, "0", "0003", "u", {2026, 1, 5, 9, 0, 0});
  for (int i = 0; i < added; ++i) ASSERT_TRUE(AddField(p, "1=a"));
  ASSERT_TRUE(FinishMessage(p));
  // The finished message fills the field limit exactly, with the trailer counted.
  EXPECT_EQ(p.fieldCount(), kMaxFields);
  // Fills 34 with sequence 1 and completes the message; it returns the final byte count, negative
  // on failure.
  const int n = CompleteForSend(p.data, p.used(), p.pos9End, p.pos34Eq, p.pos34End, 1);
  ASSERT_GT(n, 0);
  // A separate packet, so the index checked below comes from parsing, not from the builder.
  FixPacket q;
  std::memcpy(q.data, p.data, static_cast<size_t>(n));
  q.used() = static_cast<uint16_t>(n);
  ASSERT_EQ(FeedAndParse(q), 0);
  EXPECT_EQ(q.parseState, kComplete);
  EXPECT_EQ(q.fieldCount(), kMaxFields);
}

TEST(FixCodec, ShouldRefuseOverlongMessages) {
  std::string flood = "8=FIX.5.0\x01" "9=";
  // A BodyLength with no end in sight must be refused as BadBodyLength, not waited on.
  flood += std::string(5000, '1');
  EXPECT_EQ(FeedSlices(flood, {}).why, FixError::BadBodyLength);
  std::string noSoh = "8=" + std::string(5000, 'F');
  // A BeginString that never ends is refused as TooLong.
  EXPECT_EQ(FeedSlices(noSoh, {}).why, FixError::TooLong);
}

TEST(FixCodec, ShouldLookUpFieldsExactlyAndReadNumbersSafely) {
  // The body holds an empty 10001, a field tagged 10 like the trailer, and 10908 twice; the parse
  // must still succeed.
  std::string w = EncodeWire("11200", "0003", "u", {{"10001", ""}, {"10", "x"}, {"10908", "5"}, {"10908", "6"}}, 1);
  FixPacket p;
  p.Clear();
  std::memcpy(p.data, w.data(), w.size());
  p.used() = static_cast<uint16_t>(w.size());
  ASSERT_GE(FeedAndParse(p), 0);
  EXPECT_EQ(GetField(p, "10001"), "");
  EXPECT_EQ(GetField(p, "10002"), "");
  // "1000" is a prefix of 10001 and 10002 but must match neither: lookups compare whole tags.
  EXPECT_EQ(GetField(p, "1000"), "");
  // With a repeated tag, the first occurrence wins.
  EXPECT_EQ(GetField(p, "10908"), "5");
  struct Case { const char* text; int want; } ints[] = {
      {"12a", 12}, {"", -1}, {"-5", -1}, {"-8001", -1}, {"007", 7},
      {"2147483647", 2147483647}, {"2147483648", -1}, {"99999999999999999999", -1},
  };
  for (auto& c : ints) EXPECT_EQ(GetFieldInt(c.text), c.want) << c.text;
}

TEST(FixCodec, ShouldFailAtExactlyOneSizeWhenTheAreaFillsAndNeverCutTheTrailer) {
  FixPacket p;
  const SendingTime t{2026, 1, 5, 9, 0, 0};
  size_t lastOk = 0;
  // The field sizes around the packet's capacity, so some sizes fit and the rest run out of room.
  for (size_t n = 3900; n < 4100; ++n) {
    BeginMessage(p, "0", "0003", "u", t);
    bool ok = AddField(p, "58", std::string(n, 'v')) && FinishMessage(p);
    if (ok) {
      lastOk = n;
      // On success the message fits the data area and still ends with a whole trailer, 7 bytes
      // from the end.
      EXPECT_LE(p.used(), kDataSize);
      EXPECT_EQ(std::string(p.data + p.used() - 7, 3), "10=");
    } else {
      EXPECT_EQ(p.error, FixError::NoRoom);
      // After NoRoom the message stays failed: FinishMessage refuses too, so nothing half-built
      // can be finished.
      EXPECT_FALSE(FinishMessage(p));
    }
    // The sizes that succeed must all lie at or below the largest success seen so far.
    EXPECT_EQ(ok, n <= lastOk) << n;
  }
  // At least one size succeeded, so the point where room runs out lies inside the range tried.
  EXPECT_GT(lastOk, 3900u);
}

TEST(FixCodec, ShouldIndexPlainMessagesFromTradeServers) {
  FixPacket p;
  p.Clear();
  // A plain FIX.4.2 message with no scrambled region, as trade servers send.
  std::string m = "8=FIX.4.2\x01" "9=5\x01" "35=A\x01" "10901=Y\x01" "10=123\x01";
  std::memcpy(p.data, m.data(), m.size());
  p.used() = static_cast<uint16_t>(m.size());
  EXPECT_EQ(IndexFields(p), 0);
  EXPECT_EQ(GetField(p, "10901"), "Y");
  p.used() = static_cast<uint16_t>(m.size() - 1);
  // Without the closing SOH the last field has no end, and indexing fails with -1.
  EXPECT_EQ(IndexFields(p), -1);
}

TEST(FixCodec, ShouldNeverLogThePassword) {
  std::string w = Login("u1");
  std::string bad = w;
  // A '9' becomes '0' and any other digit becomes '9', so the last checksum digit always changes.
  bad[bad.size() - 2] = bad[bad.size() - 2] == '9' ? '0' : '9';  // wrong checksum
  FixPacket p;
  p.Clear();
  std::memcpy(p.data, bad.data(), bad.size());
  p.used() = static_cast<uint16_t>(bad.size());
  ASSERT_EQ(FeedAndParse(p), -1);
  char out[512];
  size_t n = DumpForLog(p, out, sizeof out);
  std::string dump(out, n);
  EXPECT_EQ(dump.find("secret"), std::string::npos);
  // The password's field stays in the dump with its value masked; other fields such as 10001 keep
  // theirs.
  EXPECT_NE(dump.find("10002=***"), std::string::npos);
  EXPECT_NE(dump.find("10001=u1"), std::string::npos);
  // With a 5-byte buffer the count is 4: the dump stays below the buffer size.
  EXPECT_EQ(DumpForLog(p, out, 5), 4u);
}

TEST(WireConstants, ShouldScrambleReversiblyWithAPermutation) {
  std::array<int, 16> seen{};
  // Each of the 16 nibble values must appear exactly once, so the table is a permutation and can
  // be inverted.
  for (auto v : kx::wire::kNibblePerm) seen[v]++;
  for (int c : seen) EXPECT_EQ(c, 1);
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Two copies of all 256 byte values make 512 bytes, a multiple of the 32-byte pad, so every
  // value meets every pad phase.
  std::string s = all + all;
  kx::wire::Scramble(s.data(), s.size());
  EXPECT_NE(s, all + all);
  kx::wire::Unscramble(s.data(), s.size());
  EXPECT_EQ(s, all + all);
}

TEST(WireConstants, ShouldUnscrambleAndSumInOnePassLikeTheTwoSteps) {
  // Lengths around the 16- and 32-byte vector widths, plus empty and odd tails.
  for (size_t n : {0u, 1u, 15u, 16u, 31u, 32u, 33u, 100u, 257u}) {
    std::string plain;
    for (size_t i = 0; i < n; ++i) plain += static_cast<char>((i * 37 + 11) & 0xFF);
    std::string s = plain;
    kx::wire::Scramble(s.data(), s.size());
    // A starting sum of 5 checks that the pass adds to the sum it is given instead of restarting
    // it; only the low 8 bits are compared.
    uint32_t sum = kx::wire::UnscrambleAndSum(reinterpret_cast<uint8_t*>(s.data()), s.size(), 5);
    EXPECT_EQ(s, plain) << n;
    EXPECT_EQ(static_cast<uint8_t>(sum), static_cast<uint8_t>(5 + kx::wire::Checksum(plain.data(), n))) << n;
  }
}

// The worked example of docs/protocol.md, byte for byte: built, completed and scrambled by the
// relay's own path, then read back.
TEST(FixCodec, ShouldPutTheDocumentedExampleOnTheWireExactly) {
  static const unsigned char kWire[] = {
      0x38, 0x3d, 0x46, 0x49, 0x58, 0x2e, 0x35, 0x2e, 0x30, 0x01, 0x39, 0x3d, 0x35, 0x31, 0x01, 0x33, 0x35, 0x3d, 0x31,
      0x01, 0x34, 0x39, 0x3d, 0x30, 0x30, 0x30, 0x33, 0x01, 0x35, 0x36, 0x3d, 0x75, 0x31, 0x01, 0xc3, 0x1f, 0x3e, 0x55,
      0x8a, 0x8d, 0xd7, 0xfd, 0x01, 0x2e, 0x73, 0x92, 0xb9, 0xcc, 0xeb, 0x30, 0xfc, 0x66, 0x87, 0xa7, 0xff, 0x1a, 0x2c,
      0x4c, 0x92, 0x55, 0xcc, 0xeb, 0x0d, 0x53, 0x7b, 0x01, 0x31, 0x30, 0x3d, 0x31, 0x31, 0x35, 0x01};
  const std::string wire(reinterpret_cast<const char*>(kWire), sizeof kWire);
  FixPacket p;
  // Type 1 from 0003 to u1 at a fixed time with 112=0, completed with sequence 7, must equal kWire
  // byte for byte.
  ASSERT_TRUE(BeginMessage(p, "1", "0003", "u1", {2026, 3, 2, 9, 30, 5}));
  ASSERT_TRUE(AddField(p, "112", "0"));
  ASSERT_TRUE(FinishMessage(p));
  const int n = CompleteForSend(p.data, p.used(), p.pos9End, p.pos34Eq, p.pos34End, 7);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(p.data, static_cast<size_t>(n)), wire);

  // After parsing, the data is unscrambled in place. BodyLength 51 is 5 + 8 + 6 + 5 + 21 + 6
  // bytes, the fields from 35 to 112 with their SOHs.
  const std::string plain = "8=FIX.5.0\x01" "9=51\x01" "35=1\x01" "49=0003\x01" "56=u1\x01" "34=7\x01"
                            "52=20260302-09:30:05\x01" "112=0\x01" "10=115\x01";
  for (kx::wire::SimdLevel level : {kx::wire::SimdLevel::kScalar, kx::wire::SimdLevel::kSsse3, kx::wire::SimdLevel::kAvx2}) {
    FixPacket q;
    std::memcpy(q.data, wire.data(), wire.size());
    q.used() = static_cast<uint16_t>(wire.size());
    ASSERT_EQ(FeedAndParse(q, level), 0);
    ASSERT_EQ(q.parseState, kComplete);
    EXPECT_EQ(std::string(q.data, q.used()), plain);
    // 9 fields: the 8 through 112 fields plus the trailer.
    EXPECT_EQ(q.fieldCount(), 9u);
    EXPECT_EQ(GetField(q, "34"), "7");
    EXPECT_EQ(GetField(q, "112"), "0");
    EXPECT_EQ(GetField(q, "10"), "115");
  }
}

// Every instruction-set level gives the same verdict, bytes and index as the plain loop, for
// messages of every length around the vector widths, good and broken.
TEST(FixCodec, ShouldParseAlikeAtEveryInstructionSetLevel) {
  using kx::wire::SimdLevel;
  std::vector<std::string> wires;
  for (size_t n = 0; n < 80; ++n) {
    // Values of 0 to 79 bytes move the region's end across the 16- and 32-byte boundaries. "a=b"
    // puts an "=" inside a value, which field search must not take as a separator.
    std::string w = EncodeWire("11200", "0003", "u", {{"10908", std::string(n, 'v')}, {"58", "a=b"}}, 3);
    wires.push_back(w);
    std::string badSum = w;
    badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '9' ? '0' : '9';
    wires.push_back(badSum);
  }
  // 92 body fields fill the field limit and 93 overflow it.
  for (int fields : {20, 92, 93}) wires.push_back(HandBuilt(fields));
  {
    // A body field without "=": scrambled in, found only after unscrambling.
    std::string plain = "8=FIX.5.0\x01" "9=0000\x01" "35=0\x01" "49=a\x01" "56=b\x01" "34=1\x01" "novalue\x01";
    size_t soh9 = plain.find('\x01', 10);
    std::string len = std::to_string(plain.size() - soh9 - 1);
    plain.replace(soh9 - 4, 4, std::string(4 - len.size(), '0') + len);
    char cs[8];
    std::snprintf(cs, sizeof cs, "10=%03u\x01", kx::wire::Checksum(plain.data(), plain.size()));
    std::string w = plain + cs;
    // Scrambled like HandBuilt, from 34 up to the last body SOH.
    kx::wire::Scramble(w.data() + w.find("34="), plain.size() - 1 - w.find("34="));
    wires.push_back(w);
  }
  for (const std::string& w : wires) {
    FixPacket ref;
    std::memcpy(ref.data, w.data(), w.size());
    ref.used() = static_cast<uint16_t>(w.size());
    // The scalar loop is the reference result for the other levels.
    const int want = FeedAndParse(ref, SimdLevel::kScalar);
    for (SimdLevel level : {SimdLevel::kSsse3, SimdLevel::kAvx2}) {
      FixPacket p;
      std::memcpy(p.data, w.data(), w.size());
      p.used() = static_cast<uint16_t>(w.size());
      ASSERT_EQ(FeedAndParse(p, level), want) << w.size();
      EXPECT_EQ(p.error, ref.error);
      EXPECT_EQ(std::string(p.data, p.used()), std::string(ref.data, ref.used()));
      ASSERT_EQ(p.fieldCount(), ref.fieldCount());
      // Both halves of the index, at i and at kMaxFields + i, must match for every field.
      for (size_t i = 1; i <= ref.fieldCount(); ++i) {
        EXPECT_EQ(p.index[i], ref.index[i]);
        EXPECT_EQ(p.index[kMaxFields + i], ref.index[kMaxFields + i]);
      }
    }
  }
  // UsableSimdLevel caps a request at what the CPU supports. A result other than kScalar means the
  // vector paths above really ran here.
  EXPECT_NE(kx::wire::UsableSimdLevel(SimdLevel::kAvx2), SimdLevel::kScalar);
}

// The same bytes through the one cutter in both dialects: the client link refuses what a trade
// link skips or forgives.
TEST(FixCodec, ShouldApplyEachDialectsReceiveRules) {
  char frame[4096];
  kx::fix::BuiltFrame b;
  // A 40-character type is longer than what the cutter keeps of it.
  ASSERT_TRUE(kx::fix::BuildFrame(kServerLink, frame, sizeof frame, std::string(40, 'T'), "u1", "0004", 3,
                                  "10908=7\x01", {2026, 1, 5, 1, 2, 3}, &b));
  const std::string good(frame, b.length);
  std::string badSum = good;
  badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '9' ? '0' : '9';
  // Only "8=" and a BodyLength of six digits: both dialects refuse it on the length alone, before
  // any body arrives.
  const std::string sixDigitLength = "8=FIX.4.2\x01" "9=012345\x01";
  struct Case {
    const char* name;
    std::string bytes;
    CutResult client, server;
    size_t serverSkip;
  } cases[] = {
      {"whole", good, CutResult::kFrame, CutResult::kFrame, 0},
      {"stray bytes first", "xy" + good, CutResult::kError, CutResult::kFrame, 2},
      {"no start at all", std::string(30, 'q'), CutResult::kError, CutResult::kNeedMore, 30},
      {"five-digit length", "8=FIX.4.2\x01" "9=01234\x01", CutResult::kError, CutResult::kNeedMore, 0},
      {"six-digit length", sixDigitLength, CutResult::kError, CutResult::kError, 0},
  };
  for (const Case& c : cases) {
    kx::fix::CutInfo info;
    EXPECT_EQ(kx::fix::CutFrame(kClientLink, c.bytes.data(), c.bytes.size(), &info), c.client) << c.name;
    EXPECT_EQ(kx::fix::CutFrame(kServerLink, c.bytes.data(), c.bytes.size(), &info), c.server) << c.name;
    // info was last filled by the server-link call, so skip is the server dialect's count of stray
    // bytes; with no "8=FIX" at all, the 30 bytes are skipped and the cutter waits.
    EXPECT_EQ(info.skip, c.serverSkip) << c.name;
  }
  // A long type is cut in what the cutter reports, the frame is whole; a wrong checksum is
  // reported by the opening pass but the frame is cut all the same.
  kx::fix::CutInfo info;
  // The cutter checks only that the trailer is where BodyLength puts it and that it holds three
  // digits; the wrong checksum still gives a whole frame.
  ASSERT_EQ(kx::fix::CutFrame(kServerLink, badSum.data(), badSum.size(), &info), CutResult::kFrame);
  // The cutter keeps only 30 of the 40 type characters.
  EXPECT_EQ(std::string(info.msgType), std::string(30, 'T'));
  EXPECT_EQ(info.length, badSum.size());
  // false means the frame is not scrambled, so only the checksum is compared.
  EXPECT_FALSE(kx::fix::OpenFrame(badSum.data(), info, false));
  std::string ok = good;
  // good and badSum differ only in a checksum digit, so the same cut info applies to both.
  EXPECT_TRUE(kx::fix::OpenFrame(ok.data(), info, false));
}
