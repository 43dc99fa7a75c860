// Writing to a socket the peer has closed must report an error, as Winsock does, instead of
// ending the process with SIGPIPE (OpenSSL writes with plain write()).
#pragma once

namespace platform {

// Sets SIGPIPE to ignored when it still has its default action; a handler the program
// installed itself is left alone. Idempotent.
void IgnoreBrokenPipeSignal();

}  // namespace platform
