// Files as plain bytes, for the programs that hand queued messages on: whole
// files read without any line handling (a queued line may be longer than a
// text line), directory entries by their own names, a pair moved aside, a
// lock file, and standard input read to its end. Every call returns false
// with the errno in *err when refused; none ends the process.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The names in a directory (without "." and ".."), as they are spelt.
bool ListDirectory(std::string_view dos_dir, std::vector<std::string>* names, int* err);

// The whole of a regular file. A symbolic link, FIFO or device is refused
// (ELOOP, EINVAL), and so is a file longer than `limit` bytes (EFBIG).
bool ReadRegularFile(std::string_view dos_path, std::size_t limit, std::string* bytes, int* err);

// Standard input to its end; more than `limit` bytes is refused (EFBIG).
bool ReadStandardInput(std::size_t limit, std::string* bytes, int* err);

bool RemoveFile(std::string_view dos_path, int* err);

// True when this process could remove the file (without removing it): it
// may write and search the directory, and in a sticky directory it is root
// or owns the file or the directory (EACCES, EPERM otherwise).
bool CouldRemoveFile(std::string_view dos_path, int* err);

// Creates the directory unless it exists already as a directory.
bool MakeDirectoryIfMissing(std::string_view dos_dir, int* err);

// Renames `from` to `to` only when nothing is called `to` (EEXIST otherwise).
bool MoveWithoutReplacing(std::string_view from, std::string_view to, int* err);

// An exclusive lock on a lock file, created when missing (open to each class
// of users that may write into its directory), taken without waiting. A
// link, FIFO, device or directory in its place is refused (ELOOP, EINVAL)
// without waiting for anything. The file stays in place; the lock ends with
// the process at the latest.
struct FileLock {
  int fd = -1;
};
enum class LockOutcome { kLocked, kBusy, kFailed };
LockOutcome TryLockFile(std::string_view dos_path, FileLock& lock, int* err);
void ReleaseFileLock(FileLock& lock);
