/*
 * Makes queue file names and reads their numbers back, loosely in ParseQueueFileName and strictly
 * in IsOwnQueueFileName.
 */
#include "queue/queue_names.h"

#include <cstring>

#include "base/ascii_case.h"

std::string QueueFileName(std::string_view number, const char* extension) {
  return std::string(number) + "." + extension;
}

bool ParseQueueFileName(std::string_view name, const char* extension, unsigned long long* number) {
  // The first dot, so "42.txt.1.tmp" has the extension "txt.1.tmp" and is refused.
  const std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 10) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.size() != std::strlen(extension)) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    if (AsciiLower(ext[i]) != extension[i]) return false;
  }
  unsigned long long n = 0;
  for (std::size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    n = n * 10 + static_cast<unsigned>(name[i] - '0');
  }
  *number = n;
  return true;
}

bool IsOwnQueueFileName(std::string_view name, const char* extension) {
  unsigned long long n = 0;
  // Making the name again and comparing refuses "0042.txt" and "42.TXT", which both parse as 42.
  return ParseQueueFileName(name, extension, &n) && n >= 1 && n <= 99999999 &&
         name == QueueFileName(std::to_string(n), extension);
}
