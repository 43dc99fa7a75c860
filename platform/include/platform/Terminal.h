// Reading a secret from the console (ReadConsole with echo input switched off).
#pragma once
#include <string>

namespace platform {

// Reads one line from fd without the terminal echoing it, when fd is a terminal (its settings
// are put back afterwards, also on end of input); from a pipe or a file the line is read as it
// is. The line ends at LF (a CR before it is dropped). False at end of input with nothing read.
bool ReadLineQuietly(int fd, std::string* line);

}  // namespace platform
