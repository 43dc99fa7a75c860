// Reading a secret from the console (ReadConsole with echo input switched off).
#pragma once
#include <string>
#include <string_view>

namespace platform {

// Reads one line from fd without the terminal echoing it, when fd is a terminal (its settings
// are put back afterwards, also on end of input); from a pipe or a file the line is read as it
// is. The line ends at LF (a CR before it is dropped). False at end of input with nothing read.
// prompt, when given, is written to standard output only once echo is off, so that nothing
// typed in answer to it is echoed or thrown away with the input pending before it.
// cancelFd, when not -1, ends the wait as end of input does (false, the terminal put back) as
// soon as it turns readable: a stop request while someone is asked for a password.
bool ReadLineQuietly(int fd, std::string* line, std::string_view prompt = {}, int cancelFd = -1);

}  // namespace platform
