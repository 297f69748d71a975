// File operations beyond text reading and writing, on DOS paths.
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

// True when any directory entry of that name exists, in any letter case.
bool NameExists(std::string_view dos_path);

// Deletes a file; a refusal ends the process with its run-time error.
void DeleteFileOrFail(std::string_view dos_path);

// A regular file (not a link to one) that belongs to the user this process runs as.
bool IsOwnRegularFile(std::string_view dos_path);

// True when some process holds an flock on the file (or it cannot be opened
// to find out): its owner may still be using it.
bool FileIsLocked(std::string_view dos_path);
