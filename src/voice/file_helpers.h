// The three failure lines that name a file, and the report on standard error
// that goes with each: units return them in their verdicts, and main prints
// them.
#pragma once

#include <string>
#include <string_view>

#include "base/short_text.h"

// The endings of the three failure lines (Shift-JIS).
inline constexpr const char kCannotOpenText[] = " \x82\xcc\x93\xfc\x97\xcd\x82\xaa\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1.";  //  の入力が出来ません.
inline constexpr const char kCannotCreateText[] = " \x82\xaa\x8f\x91\x82\xaf\x82\xdc\x82\xb9\x82\xf1.";  //  が書けません.
inline constexpr const char kCannotCloseText[] = " \x82\xcc\x83N\x83\x8d\x81[\x83Y\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";  //  のクローズに失敗しました.

// A line that names where it is: "<file> の <n> 行目が 255 バイトを超えています."
inline constexpr const char kLineNumber[] = " \x82\xcc ";  //  の
inline constexpr const char kLineTooLong[] = " \x8ds\x96\xda\x82\xaa 255 \x83o\x83" "C\x83g\x82\xf0\x92\xb4\x82\xa6\x82\xc4\x82\xa2\x82\xdc\x82\xb7.";  //  行目が 255 バイトを超えています.

bool FileExists(const ShortText& path);

// The report for standard error that goes with a file's failure line: the
// program's name, the Linux path and the system's reason ("tavorin:
// /home/op/body.txt: No such file or directory"), or another reason `why`.
std::string FileFailureReport(std::string_view dos_path, int err);
std::string FileFailureReport(std::string_view dos_path, std::string_view why);
