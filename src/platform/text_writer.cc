/*
 * Buffers text in memory and writes it to a regular file through a POSIX descriptor. Creating a
 * file opens, checks and empties it before the writer counts as open; text then gathers in a 64
 * KiB buffer, which goes to the descriptor when the next piece does not fit and again on closing.
 * A write error can therefore surface long after the call that supplied the text. Closing flushes
 * first, then syncs if asked, then closes and resets the writer.
 */
#include "platform/text_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/io_failure.h"
#include "platform/process_end.h"

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// Forgets the descriptors without closing them, so callers close them first. The buffer stays
// allocated for the next file.
void Reset(TextWriter& file) {
  file.is_open = false;
  file.fd = -1;
  file.durable = false;
  file.temporary = false;
  file.held = 0;
  file.at_dir = -1;
  file.at_name.clear();
}

// Removes a file this run created for writing, by the name it was created with.
void RemoveCreated(const TextWriter& file) {
  if (file.at_dir >= 0) {
    unlinkat(file.at_dir, file.at_name.c_str(), 0);
  } else {
    unlink(file.host_path.c_str());
  }
}

// write may take fewer bytes than asked, so the loop goes on from what was accepted, and an
// interrupted call is repeated. On failure errno is saved before the removal, which could
// overwrite it.
void FlushWrites(TextWriter& file) {
  std::size_t done = 0;
  while (done < file.held) {
    ssize_t n = write(file.fd, file.buffer.get() + done, file.held - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      file.held = 0;
      if (file.temporary) RemoveCreated(file);
      FailIo(IoOperation::kWrite, err, file.host_path);
    }
    done += static_cast<std::size_t>(n);
  }
  file.held = 0;
}

void RequireOpen(const TextWriter& file) {
  if (!file.is_open) RaiseRuntimeError(105, "run-time error 105: write to a file not open for output");
}

bool CreateText(TextWriter& file, std::string host_path, int dir_fd, const char* name, const CreateOptions& options,
                int* err) {
  Reset(file);
  // Not zeroed: only bytes written are ever looked at.
  if (!file.buffer) file.buffer.reset(new char[kBufferSize]);
  file.host_path = std::move(host_path);
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  if (options.exclusive) flags |= O_EXCL;
  // openat lowers this mode by the umask: under 027, 0666 becomes 0640. private_mode wins when
  // both options are set.
  const mode_t mode = options.private_mode ? 0600 : options.shared_read_only ? 0644 : 0666;
  // Never through a link; a FIFO or device in the file's place is refused
  // without waiting for its other end, and only a regular file is emptied.
  int fd = openat(dir_fd, name ? name : file.host_path.c_str(), flags, mode);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  struct stat st;
  int failure = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (failure) {
    *err = failure;
    close(fd);
    return false;
  }
  // Non-blocking mode served only the open; later writes use the ordinary blocking mode.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (ftruncate(fd, 0) != 0) {
    *err = errno;
    close(fd);
    return false;
  }
  if (name) {
    // A duplicate stays valid if the caller closes its directory first. If duplicating fails,
    // at_dir is -1 and removal goes by host_path.
    file.at_dir = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    file.at_name = name;
  }
  // A umask that lets the group write (002) must not let it rewrite what waits in a queue.
  if (options.shared_read_only && options.exclusive && fchmod(fd, mode) != 0) {
    *err = errno;
    close(fd);
    // O_EXCL guarantees that this call made the file, so no earlier file is deleted here.
    RemoveCreated(file);
    if (file.at_dir >= 0) close(file.at_dir);
    file.at_dir = -1;
    return false;
  }
  file.fd = fd;
  file.durable = options.durable;
  file.temporary = options.temporary;
  file.is_open = true;
  return true;
}

}  // namespace

FileIdentity IdentityOfOpenText(const TextWriter& file) {
  if (!file.is_open) return {};
  return IdentityOfDescriptor(file.fd);
}

bool CreateTextForWriting(TextWriter& file, std::string_view dos_path, const CreateOptions& options, int* err) {
  return CreateText(file, HostPath(dos_path), AT_FDCWD, nullptr, options, err);
}

bool CreateTextForWriting(TextWriter& file, const Directory& dir, const std::string& name,
                          const CreateOptions& options, int* err) {
  return CreateText(file, dir.PathOf(name), dir.fd, name.c_str(), options, err);
}

bool CloseText(TextWriter& file, int* err) {
  if (!file.is_open) {
    *err = EBADF;
    return false;
  }
  bool ok = true;
  FlushWrites(file);
  if (file.durable && fsync(file.fd) != 0) {
    *err = errno;
    ok = false;
  }
  // The descriptor is closed even after a failed sync, but the sync's error is the one reported.
  if (close(file.fd) != 0 && ok) {
    *err = errno;
    ok = false;
  }
  if (file.at_dir >= 0) close(file.at_dir);
  Reset(file);
  return ok;
}

// With 65,000 bytes held, a text of 1,000 fills the last 536, flushes, and leaves 464 held. A
// buffer filled exactly waits for the next byte or the close.
void WriteText(TextWriter& file, std::string_view text) {
  RequireOpen(file);
  while (!text.empty()) {
    if (file.held == kBufferSize) FlushWrites(file);
    std::size_t room = kBufferSize - file.held;
    std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(file.buffer.get() + file.held, text.data(), n);
    file.held += n;
    text.remove_prefix(n);
  }
}

void WriteTextLine(TextWriter& file, std::string_view line) {
  RequireOpen(file);
  if (kBufferSize - file.held < line.size() + 2) FlushWrites(file);
  // A line of 65,534 bytes just fits with its CR LF; a longer one goes through in pieces.
  if (line.size() + 2 > kBufferSize) {
    WriteText(file, line);
    WriteText(file, "\r\n");
    return;
  }
  char* at = file.buffer.get() + file.held;
  std::memcpy(at, line.data(), line.size());
  at[line.size()] = '\r';
  at[line.size() + 1] = '\n';
  file.held += line.size() + 2;
}

void WriteTextLine(TextWriter& file, std::string_view prefix, std::string_view line) {
  RequireOpen(file);
  const std::size_t size = prefix.size() + line.size() + 2;
  if (kBufferSize - file.held < size) FlushWrites(file);
  if (size > kBufferSize) {
    WriteText(file, prefix);
    WriteTextLine(file, line);
    return;
  }
  char* at = file.buffer.get() + file.held;
  for (char c : prefix) *at++ = c;  // a byte or two: no call for them
  std::memcpy(at, line.data(), line.size());
  at[line.size()] = '\r';
  at[line.size() + 1] = '\n';
  file.held += size;
}
