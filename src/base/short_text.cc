/*
 * Searches and slices by 1-based positions, which leaves 0 free to mean "not found".
 */
#include "base/short_text.h"

std::size_t ShortText::Pos(char c) const {
  const void* p = std::memchr(data_, c, len_);
  return p ? static_cast<std::size_t>(static_cast<const char*>(p) - data_) + 1 : 0;
}

std::size_t ShortText::Pos(std::string_view sub) const {
  std::size_t at = view().find(sub);
  return at == std::string_view::npos ? 0 : at + 1;
}

ShortText ShortText::Copy(long start, long count) const {
  if (start < 1) start = 1;
  if (count < 0) count = 0;
  // Must come before the subtraction below, which would wrap if from exceeded len_.
  if (static_cast<std::size_t>(start) > len_) return {};
  std::size_t from = static_cast<std::size_t>(start) - 1;
  std::size_t n = static_cast<std::size_t>(count);
  // For a 5-byte text, Copy(4, 10) has from = 3, so n drops from 10 to 2.
  if (n > len_ - from) n = len_ - from;
  return Truncating(view().substr(from, n));  // a part of this text: never longer
}
