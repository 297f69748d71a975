/*
 * Opens a file of secrets once and makes its checks on the open descriptor, so the file that was
 * checked is the file that is read, even if the path changes meanwhile. Only after type, link
 * count, owner, permissions and size pass does the read loop fill the caller's buffer. The first
 * failed check decides the outcome.
 */
#include "os/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>


namespace {

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace


SecretFileResult ReadSecretHostFile(const std::string& host, unsigned char* buffer, std::size_t capacity) {
  SecretFileResult result;
  // O_NONBLOCK: a FIFO in the file's place must not hold the run up.
  Descriptor file;
  file.fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (file.fd < 0) {
    result.err = errno;
    // With O_NOFOLLOW, open reports a symbolic link as the last part of the path with ELOOP.
    result.outcome = result.err == ELOOP ? SecretFileOutcome::kLink : SecretFileOutcome::kCannotOpen;
    return result;
  }
  struct stat st;
  if (fstat(file.fd, &st) != 0) {
    result.err = errno;
    result.outcome = SecretFileOutcome::kReadFailed;
    return result;
  }
  result.owner = st.st_uid;
  result.mode = st.st_mode & 07777;
  result.links = static_cast<unsigned long>(st.st_nlink);
  // The type comes first because a directory normally has several links and would otherwise be
  // reported as kSecondLink.
  if (!S_ISREG(st.st_mode)) {
    result.outcome = SecretFileOutcome::kNotRegular;
  } else if (st.st_nlink != 1) {
    result.outcome = SecretFileOutcome::kSecondLink;
  } else if (st.st_uid != geteuid()) {
    result.outcome = SecretFileOutcome::kNotOwner;
  } else if ((st.st_mode & 077) != 0) {
    result.outcome = SecretFileOutcome::kOpenToOthers;
  } else if (static_cast<unsigned long long>(st.st_size) > capacity) {
    result.outcome = SecretFileOutcome::kTooLarge;
  } else {
    // Read to the end: a file that grows past the buffer meanwhile is too large.
    std::size_t length = 0;
    for (;;) {
      // With the buffer full, a read of 0 bytes would look like the end of the file, so one byte
      // is tried elsewhere. With capacity 10, a file of 10 bytes gives 0 here and is accepted; one
      // that grew to 11 gives 1 and is too large.
      if (length == capacity) {
        unsigned char extra;
        ssize_t more = read(file.fd, &extra, 1);
        if (more < 0 && errno == EINTR) continue;
        if (more > 0) {
          result.outcome = SecretFileOutcome::kTooLarge;
          result.length = length;  // the caller wipes what was read
          return result;
        }
        if (more < 0) {
          result.err = errno;
          result.outcome = SecretFileOutcome::kReadFailed;
          result.length = length;
          return result;
        }
        break;
      }
      ssize_t n = read(file.fd, buffer + length, capacity - length);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result.err = errno;
        result.outcome = SecretFileOutcome::kReadFailed;
        result.length = length;
        return result;
      }
      if (n == 0) break;
      length += static_cast<std::size_t>(n);
    }
    result.length = length;
    result.outcome = SecretFileOutcome::kRead;
  }
  return result;
}
