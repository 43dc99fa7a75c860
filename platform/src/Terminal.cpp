#include "platform/Terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool ReadLineQuietly(int fd, std::string* line, std::string_view prompt) {
  line->clear();
  termios saved{};
  const bool tty = isatty(fd) && tcgetattr(fd, &saved) == 0;
  if (tty) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter still moves to the next line
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  for (size_t done = 0; done < prompt.size();) {
    const ssize_t n = ::write(STDOUT_FILENO, prompt.data() + done, prompt.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool any = false;
  for (;;) {
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    line->push_back(c);
  }
  if (tty) tcsetattr(fd, TCSANOW, &saved);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

}  // namespace platform
