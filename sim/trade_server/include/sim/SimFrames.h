// The trade server's side of the framed, scrambled tag-value link: building and reading
// frames. Written from the wire rules alone (no link code), so the simulator checks the link
// as an independent peer would.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::sim {

inline constexpr char kSoh = '\x01';

// Builds "8=FIX.4.2" 9 35 49 56 34 body 52(UTC) 10, scrambling from field 6 through the last
// byte before the trailer's SOH when scramble is set. body: fields each ending with SOH.
std::string BuildServerFrame(std::string_view type, std::string_view sender, std::string_view target,
                             uint32_t seq, std::string_view body, bool scramble);

// Writes "|" as SOH, for scripts and tests.
std::string Soh(std::string_view pipeText);

struct SimMessage {
  std::string type;
  std::string frame;  // unscrambled, whole
  // Value of the first field with the tag, or "" when absent.
  std::string Field(std::string_view tag) const;
};

enum class SimCut { kNeedMore, kFrame, kBad };
// Takes one frame off the front of buf (consuming it). kBad for bytes that are not a frame or
// a checksum that does not match after unscrambling; *why says which.
SimCut TakeFrame(std::string* buf, bool scramble, SimMessage* out, std::string* why);

}  // namespace kx::sim
