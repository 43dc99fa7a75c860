/*
 * Adapts the link's frame builder to the shared codec by copying the UTC time fields into the
 * codec's sending-time form and building in the server-link dialect.
 */
#include "FrameCodec.h"

namespace kx::link {

bool BuildFrame(char* out, size_t cap, std::string_view msgType, std::string_view sender,
                std::string_view target, uint32_t seq, std::string_view body, const platform::LocalTime& utc,
                BuiltFrame* built) {
  const kx::fix::SendingTime t{utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.second};
  return kx::fix::BuildFrame(kx::fix::kServerLink, out, cap, msgType, sender, target, seq, body, t, built);
}

}  // namespace kx::link
