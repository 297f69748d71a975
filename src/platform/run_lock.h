// Runs on one site share the work file name and the queue number. A run holds
// an exclusive advisory lock on the work file's directory from the creation of
// the work file until its deletion, so a second run waits instead of
// overwriting the first one's work file.
#pragma once

#include <string_view>

struct RunLock {
  int fd = -1;
};

// Waits for the lock on the directory that holds `dos_path`. A directory that
// cannot be opened gives no lock: creating the work file will fail and say so.
RunLock LockDirectoryOf(std::string_view dos_path);
void Unlock(RunLock& lock);
