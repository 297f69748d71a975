/*
 * Parses a bounded decimal number, storing the result only on success.
 */
#include "base/option_table.h"

bool ParseTimeoutSeconds(std::string_view value, int* seconds) {
  // Five digits at most keep n below 100000, so the sum cannot overflow.
  if (value.empty() || value.size() > 5) return false;
  int n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 86400) return false;
  *seconds = n;
  return true;
}
