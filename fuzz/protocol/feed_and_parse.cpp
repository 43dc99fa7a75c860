// Feeds the input as a client byte stream, once whole and once in slices chosen by the input's
// first byte, and checks that both give the same messages or the same protocol error.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/FixPacket.h"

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
    size_t off = 0;
    while (off < chunk) {
      size_t take = std::min(chunk - off, p.room());
      std::memcpy(p.data + p.used(), recv.data() + off, take);
      p.used() = static_cast<uint16_t>(p.used() + take);
      off += take;
      int r = FeedAndParse(p);
      if (r < 0) { out.failed = true; break; }
      if (p.parseState != kComplete) {
        if (off < chunk) std::abort();  // a full packet that is incomplete must be an error
        continue;
      }
      MsgView v = View(p);
      std::string m;
      for (size_t i = 1; i <= v.count; ++i) {
        m += v.Tag(i);
        m += '=';
        m += v.Value(i);
        m += '|';
      }
      (void)GetFieldInt(GetField(p, "34"));
      out.messages.push_back(m);
      off -= static_cast<size_t>(r);
      p.Clear();
    }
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
