// Convenience for peers and tests: builds one complete, scrambled client-link message.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/FixPacket.h"

namespace kx::fix {

// Builds type/sender/target with the given body fields, numbers it seq and returns the wire
// bytes (empty when it does not fit).
std::string EncodeWire(std::string_view msgType, std::string_view sender, std::string_view target,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> body, uint32_t seq,
                       const SendingTime& t = {2026, 1, 5, 9, 30, 0});

}  // namespace kx::fix
