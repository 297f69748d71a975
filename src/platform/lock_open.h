// Opening a lock file. flock needs only a descriptor, but over NFS it is
// carried out as a byte-range lock, which wants the file open for writing:
// lock files are opened for reading and writing, and for reading alone only
// where writing is refused (a lock file of another user that this one may
// only read).
#pragma once

#include <sys/types.h>

#include <string>

// open(host_path, O_RDWR | flags, mode), retried as O_RDONLY | flags when
// refused with EACCES (or EISDIR, EROFS). -1 with errno set on failure.
int OpenForLocking(const std::string& host_path, int flags, mode_t mode = 0);
