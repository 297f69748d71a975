/*
 * Sends the line and its LF to descriptor 2 in one write.
 */
#include "os/stderr_report.h"

#include <unistd.h>

#include <string>

void ReportToStandardError(std::string_view line) {
  std::string text(line);
  text += '\n';
  ssize_t ignored = write(2, text.data(), text.size());
  (void)ignored;
}
