/*
 * Converts the slashes before it looks at the last byte, so a value ending in "/" gets no second
 * backslash.
 */
#include "site/env_directory.h"

#include "platform/environment.h"

ShortText EnvDirectory(const char* name) {
  ShortText value = EnvValue(name);
  char* p = value.MutableData();
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (p[i] == '/') p[i] = '\\';
  }
  if (!value.empty() && value.Last() != '\\') value += '\\';
  return value;
}
