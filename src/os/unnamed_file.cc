/*
 * Makes a scratch file that is reachable only through its descriptor. CreateUnnamedFile asks the
 * kernel for one directly and turns to CreateFileUnlinkedAtOnce when the error suggests that this
 * is not supported. That second way draws a name, creates and unlinks the file while signals are
 * blocked, and draws again if the name was taken.
 */
#include "os/unnamed_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int kAttempts = 16;

// A name nobody is likely to hold, drawn for the file systems without O_TMPFILE.
void DrawName(char (&name)[48]) {
  unsigned long long random = 0;
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    random = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&random)) ^ 0x9E3779B97F4A7C15ull;
  }
  std::snprintf(name, sizeof name, ".scratch.%ld.%016llx", static_cast<long>(getpid()), random);
}

}  // namespace

int CreateUnnamedFile(const Directory& dir, int* err) {
  int fd = -1;
  do fd = openat(dir.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
  // A kernel that does not know O_TMPFILE sees an attempt to open a directory for writing and
  // answers EISDIR. Other errors, such as EACCES or ENOSPC, are final.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    *err = errno;
    return -1;
  }
  return CreateFileUnlinkedAtOnce(dir, err);  // no O_TMPFILE here
}

int CreateFileUnlinkedAtOnce(const Directory& dir, int* err) {
  // A name for a moment, and no signal while it stands.
  int fd = -1;
  sigset_t all, old;
  sigfillset(&all);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    char name[48];
    DrawName(name);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    do fd = openat(dir.fd, name, O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    // Saved at once, because restoring the mask can let a pending signal's handler run and change
    // errno before it is tested below.
    const int created = errno;
    if (fd >= 0 && unlinkat(dir.fd, name, 0) != 0) {
      const int unlinked = errno;
      close(fd);
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      *err = unlinked;
      return -1;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (fd >= 0) return fd;
    if (created != EEXIST) {
      *err = created;
      return -1;
    }
  }
  *err = EEXIST;
  return -1;
}
