/*
 * Reads one line from fd without echo. On a tty the settings are saved, ECHO is cleared and
 * restored at the end, and the prompt goes to standard output. Bytes are read one at a time, so
 * nothing after the newline is consumed. A readable cancelFd aborts with an empty line and false.
 * Otherwise the result says whether any byte was read, so a bare Enter gives true and end of input
 * gives false.
 */
#include "platform/Terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool ReadLineQuietly(int fd, std::string* line, std::string_view prompt, int cancelFd) {
  line->clear();
  termios saved{};
  const bool tty = isatty(fd) && tcgetattr(fd, &saved) == 0;
  if (tty) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter still moves to the next line
    // TCSAFLUSH also discards anything typed before the prompt.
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
    if (cancelFd >= 0) {
      pollfd p[2] = {{fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[1].revents) {
        any = false;
        line->clear();
        break;
      }
    }
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    line->push_back(c);
  }
  if (tty) tcsetattr(fd, TCSANOW, &saved);
  // Drops the CR of a CRLF line ending.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

}  // namespace platform
