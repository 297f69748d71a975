// Test shim, loaded with LD_PRELOAD: write() to a file whose path matches the
// glob in TAVORIN_FAIL_WRITES fails with ENOSPC, as it would on a full disk.
// Built as a module of its own; never linked into the tool or the tests.
#include <dlfcn.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);

bool PathMatches(int fd, const char* pattern) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return fnmatch(pattern, path, 0) == 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  static WriteFunction next_write = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  const char* pattern = std::getenv("TAVORIN_FAIL_WRITES");
  if (pattern != nullptr && *pattern != '\0' && PathMatches(fd, pattern)) {
    errno = ENOSPC;
    return -1;
  }
  return next_write(fd, buf, count);
}
