/*
 * Writes the line and its LF straight to descriptor 1, going on after short or interrupted writes
 * until done or refused.
 */
#include "os/plain_output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

void OutputLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(1, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}
