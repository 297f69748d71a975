// Maps a failed operating-system call to the run-time error code of the DOS
// run-time that the operators know, and ends the process with it.
#pragma once

#include <string_view>

enum class IoOperation { kRead, kWrite, kDelete, kRename, kSync, kLock };

// The run-time error code for `err` (an errno value) in `op`.
int RuntimeCodeFor(IoOperation op, int err);

// Ends the process with that code and a technical report naming the
// operation, the host path and the operating system's reason.
[[noreturn]] void FailIo(IoOperation op, int err, std::string_view host_path);
