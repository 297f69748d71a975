// The three failure lines that name a file, and the report on standard error
// that goes with each: units return them in their verdicts, and main prints
// them.
#pragma once

#include <string>
#include <string_view>

#include "base/short_text.h"
#include "voice/texts.h"

// The endings of the three failure lines (Shift-JIS).

// A line that names where it is: "<file> の <n> 行目が 255 バイトを超えています."

bool FileExists(const ShortText& path);

// The report for standard error that goes with a file's failure line: the
// program's name, the Linux path and the system's reason ("tavorin:
// /home/op/body.txt: No such file or directory"), or another reason `why`.
std::string FileFailureReport(std::string_view dos_path, int err);
std::string FileFailureReport(std::string_view dos_path, std::string_view why);
