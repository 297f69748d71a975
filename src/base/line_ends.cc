/*
 * Rewrites line ends inside one buffer, and cuts text into lines without copying it.
 */
#include "base/line_ends.h"

#include <cstring>

void ConvertToLfLineEnds(std::string& bytes) {
  const std::size_t size = bytes.size();
  char* p = bytes.data();
  std::size_t from = 0, to = 0;
  while (from < size) {
    const void* cr = std::memchr(p + from, '\r', size - from);
    std::size_t end = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - p) : size;
    // The two ranges can overlap, hence memmove; to never passes from, so no unread byte is
    // overwritten.
    if (to != from) std::memmove(p + to, p + from, end - from);
    to += end - from;
    from = end;
    if (from == size) break;
    if (from + 1 < size && p[from + 1] == '\n') ++from;  // the CR of CR LF is dropped
    // Keeps the LF of a pair or a lone CR, and moves from on, so the loop ends.
    p[to++] = p[from++];
  }
  bytes.resize(to);
}

std::string_view NextLine(std::string_view text, std::size_t* at) {
  const std::size_t end = text.find('\n', *at);
  std::string_view line = text.substr(*at, end == std::string_view::npos ? text.size() - *at : end - *at);
  *at = end == std::string_view::npos ? text.size() : end + 1;
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}
