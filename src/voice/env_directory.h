// An environment variable used as a directory prefix.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/short_text.h"

// The value with "/" turned into "\" and a final "\" added when missing; empty
// when the variable is not set. The last-byte test is byte-wise: a value ending
// in a two-byte character whose second byte is 0x5C gets no "\".
ShortText EnvDirectory(const char* name);

// The DOS path of `file` in the directory the variable names (EnvDirectory;
// unset: the current directory). False, with the path's length in *length,
// when the path is longer than a DOS path holds: the caller refuses it, never
// a cut path that names another file.
bool EnvPath(const char* variable, std::string_view file, ShortText* path, std::size_t* length);
