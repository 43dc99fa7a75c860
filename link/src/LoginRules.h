// Small pure rules of the login exchange, kept apart so they can be checked by tables.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kx::link {

// Value of the first field with exactly this tag in fields "tag=value" SOH ...; *found tells
// whether it was present.
std::string_view FieldValue(std::string_view fields, std::string_view tag, bool* found = nullptr);

// Seconds to wait for the login answer: 20 when tag 10444 begins with "1" or "2", else 10.
int LoginWaitSeconds(std::string_view body);

// The caller's result for a refused login, from tag 10902: the value read as a signed decimal
// number; a missing, empty, non-numeric or out-of-range value, 0, -2 and any positive value
// give kLoginRefused (-7001) so that a refusal is always negative and never looks like a
// connection failure.
int RefusalCode(std::string_view value, bool present);

// Appends "108=" heartbeat, "10315=" address and "10359=" MAC (each with SOH) to body, each
// only while the body stays within limit bytes.
void ExtendLoginBody(std::string* body, int heartbeat, const std::string& ipv4, const std::string& mac,
                     size_t limit);

}  // namespace kx::link
