// Feeds the input as a client byte stream, once whole and once in slices chosen by the input's
// first byte, and checks that both give the same messages or the same protocol error; then parses
// the input as one receive with the plain loop and with the vector pass, which must agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/FixPacket.h"
#include "protocol/FixStream.h"

using namespace kx::fix;

namespace {

struct Outcome {
  std::vector<std::string> messages;  // type + all field values
  bool failed = false;
};

Outcome Run(const uint8_t* data, size_t size, size_t step) {
  Outcome out;
  static FixPacket p;
  p.Clear();
  size_t pos = 0;
  while (pos < size && !out.failed) {
    size_t chunk = step ? std::min(step, size - pos) : size - pos;
    std::vector<uint8_t> recv(data + pos, data + pos + chunk);
    pos += chunk;
    int r = FeedStream(p, reinterpret_cast<const char*>(recv.data()), chunk, [&](FixPacket& m) {
      MsgView v = View(m);
      std::string text;
      for (size_t i = 1; i <= v.count; ++i) {
        text += v.Tag(i);
        text += '=';
        text += v.Value(i);
        text += '|';
      }
      (void)GetFieldInt(GetField(m, "34"));
      out.messages.push_back(text);
      return true;
    });
    if (r < 0) out.failed = true;
    // A packet left incomplete must have room: a full packet that is incomplete is an error.
    if (!out.failed && p.parseState != kComplete && p.used() == kDataSize) std::abort();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t step = 1 + data[0] % 64;
  Outcome whole = Run(data + 1, size - 1, 0);
  Outcome sliced = Run(data + 1, size - 1, step);
  if (whole.messages != sliced.messages || whole.failed != sliced.failed) std::abort();
  {
    static FixPacket a, b;
    const size_t m = std::min(size - 1, kDataSize);
    a.Clear();
    b.Clear();
    std::memcpy(a.data, data + 1, m);
    std::memcpy(b.data, data + 1, m);
    a.used() = b.used() = static_cast<uint16_t>(m);
    const int ra = FeedAndParse(a, kx::wire::SimdLevel::kScalar);
    const int rb = FeedAndParse(b, kx::wire::BestSimdLevel());
    if (ra != rb || a.error != b.error || a.used() != b.used() || std::memcmp(a.data, b.data, m) != 0 ||
        a.fieldCount() != b.fieldCount() || std::memcmp(a.index, b.index, sizeof a.index) != 0)
      std::abort();
  }
  char out[8192];
  FixPacket q;
  q.Clear();
  size_t n = std::min(size, kDataSize);
  std::memcpy(q.data, data, n);
  q.used() = static_cast<uint16_t>(n);
  if (IndexFields(q) == 0) (void)GetField(q, "10001");
  (void)DumpForLog(q, out, sizeof out);
  return 0;
}
