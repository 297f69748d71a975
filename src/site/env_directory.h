// An environment variable used as a directory prefix.
#pragma once

#include "base/short_text.h"

// The value with "/" turned into "\" and a final "\" added when missing; empty
// when the variable is not set. The last-byte test is byte-wise: a value ending
// in a two-byte character whose second byte is 0x5C gets no "\".
ShortText EnvDirectory(const char* name);
