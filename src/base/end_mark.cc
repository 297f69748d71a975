/*
 * Skips CR, LF and Ctrl-Z bytes, stopping at anything else.
 */
#include "base/end_mark.h"

const char* FindTextAfterEndMark(const char* p, const char* stop) {
  for (; p != stop; ++p) {
    if (*p != '\r' && *p != '\n' && *p != 0x1A) return p;
  }
  return stop;
}
