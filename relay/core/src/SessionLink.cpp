#include "relay/SessionLink.h"

#include <cstring>

namespace kx::relay {

std::string SessionLink::name() const {
  platform::Lock g(s_.lock);
  return std::string(s_.name);
}

void SessionLink::SetIdentity(std::string_view name, uint8_t permission) {
  const size_t n = name.size() < sizeof s_.name - 1 ? name.size() : sizeof s_.name - 1;
  {
    // The send thread reads the name of a session still logging in (its time-out line).
    platform::Lock g(s_.lock);
    if (n) std::memcpy(s_.name, name.data(), n);
    s_.name[n] = '\0';
  }
  s_.permission = permission;
}

}  // namespace kx::relay
