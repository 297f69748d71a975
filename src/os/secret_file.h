// A file of secrets (the cancel secret): read only when it is a regular file,
// not a link, with no second name (a hard link made elsewhere, as the lock
// files refuse one), that belongs to the user the program runs as and that no
// other user may read or write, and only when it fits the caller's buffer. The bytes
// go from the file straight into that buffer, with no buffered copy on the
// way; the caller wipes the buffer once it is done with them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

enum class SecretFileOutcome {
  kRead,
  kCannotOpen,   // err says why (ENOENT, EACCES, ...)
  kLink,         // a symbolic link in the file's place
  kNotRegular,   // a directory, FIFO or device
  kSecondLink,   // a regular file with more than one name: links holds how many
  kNotOwner,     // another user's file: owner holds its uid
  kOpenToOthers, // group or other users have some permission: mode holds it
  kTooLarge,     // longer than the buffer
  kReadFailed,   // err says why
};

struct SecretFileResult {
  SecretFileOutcome outcome = SecretFileOutcome::kCannotOpen;
  int err = 0;
  std::size_t length = 0;  // bytes read into the buffer (kRead)
  uid_t owner = 0;
  mode_t mode = 0;         // the permission bits
  unsigned long links = 0; // the file's names (kSecondLink)
};

// Reads the file at a Linux path into buffer[0, capacity) (the DOS runtime's
// ReadSecretFile names it by its DOS path).
SecretFileResult ReadSecretHostFile(const std::string& host_path, unsigned char* buffer, std::size_t capacity);
