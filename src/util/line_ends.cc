/*
 * Copies the text in runs between CR LF pairs.
 */
#include "util/line_ends.h"

std::string WithLfLineEnds(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  for (std::size_t cr; (cr = bytes.find("\r\n", at)) != std::string_view::npos; at = cr + 2) {
    out.append(bytes.substr(at, cr - at));
    out += '\n';
  }
  // What follows the last pair, or the whole input without one.
  out.append(bytes.substr(at));
  return out;
}
