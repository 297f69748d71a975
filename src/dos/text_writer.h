// Writing the site's text files: every line written ends with CR LF. A file
// is created only as a regular file, never through a symbolic link, never
// into a FIFO or device. A failed write after creating ends the process with
// its run-time error, so callers never see one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "os/directory.h"

// How a file is created for writing (always a regular file, never through a
// symbolic link, never a FIFO or device).
struct CreateOptions {
  bool exclusive = false;       // fail when the name exists (claims a name)
  bool durable = false;         // on disk (fsync) before the close reports success
  bool temporary = false;       // removed when a write to it fails: nothing waits for half of it
  bool private_mode = false;    // readable and writable by its owner alone (0600), whatever the umask
  bool shared_read_only = false;  // with exclusive: 0644 whatever the umask; only its owner may change it
};

// The bytes written are held in buffer[0, held) and handed to the operating
// system when the buffer is full and at the close. Of a durable file, every
// few megabytes handed over are sent on their way to the disk at once, so
// that the sync at the close waits for the last of them only.
// The writing state. TextWriter owns the descriptor: one abandoned on a failure
// or a retry closes itself when it goes (without flushing: what it held is
// given up with the file, which its creator removes), and a move hands the
// descriptor over.
struct TextWriterState {
  bool is_open = false;
  int fd = -1;
  bool durable = false;
  bool temporary = false;
  std::string host_path;     // for reports
  Directory at_dir;          // the directory it was created in (a descriptor of its own)
  std::string at_name;       // its name there
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;  // of the buffer
  std::size_t held = 0;
  std::uint64_t handed = 0;  // bytes handed to the operating system
  std::uint64_t started = 0;  // durable: bytes from the start already sent on to the disk
};

struct TextWriter : TextWriterState {
  TextWriter() = default;
  ~TextWriter();
  TextWriter(TextWriter&& other) noexcept;
  TextWriter& operator=(TextWriter&& other) noexcept;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
};

FileIdentity IdentityOfOpenText(const TextWriter& file);

// Creates the file `name` in `dir`, and (a temporary after a failed write)
// removes it, through the directory's descriptor. Returns false with the
// errno in *err when the operating system refuses.
bool CreateTextForWriting(TextWriter& file, const Directory& dir, const std::string& name,
                          const CreateOptions& options, int* err);
// Flushes, makes durable when asked, and closes. A failed flush of buffered
// text is a write failure (run-time error 101 and its kin), whatever the
// buffer size; a refused sync or close returns false.
bool CloseText(TextWriter& file, int* err);

// The same, but a durable file's sync is left to the caller, who makes several
// files durable at once: its bytes are sent on their way to the disk without
// waiting, and *unsynced receives its descriptor, to sync and close.
bool CloseTextUnsynced(TextWriter& file, int* unsynced, int* err);

void WriteTextLine(TextWriter& file, std::string_view line);
// WriteTextLine of `prefix` followed by `line`, the same bytes as WriteText(prefix) then WriteTextLine(line).
void WriteTextLine(TextWriter& file, std::string_view prefix, std::string_view line);
void WriteText(TextWriter& file, std::string_view text);

// Room for `size` bytes after the bytes held, for a caller that makes its
// bytes in place (a converter writing straight into the file's buffer): they
// are written once CommitText takes them. The room lasts until the next call
// on the file; what is not committed is not written.
char* ReserveText(TextWriter& file, std::size_t size);
// Takes the first `size` bytes of the room ReserveText gave.
inline void CommitText(TextWriter& file, std::size_t size) { file.held += size; }
