// The DOS existence test of a file named by its DOS path.
#pragma once

#include <string>
#include <string_view>

// The DOS existence test: a plain file that could be opened for writing. The
// read-only attribute is the owner-write permission bit, so a file without it
// counts as absent, also for root.
bool FileIsPresentForWriting(std::string_view dos_path);
// Why the test fails, for a report: the system's reason ("No such file or
// directory"), "not a plain file", or "read-only (no write bit), which counts
// as absent"; empty when the file is present.
std::string WhyNotPresentForWriting(std::string_view dos_path);
