#include "dos/text_writer.h"

#include <cerrno>
#include <cstring>

#include "dos/io_failure.h"
#include "dos/process_end.h"

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// A durable file's bytes are sent on to the disk in steps of this size.
constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;

void Reset(TextWriter& file) {
  file.is_open = false;
  file.fd = -1;
  file.durable = false;
  file.temporary = false;
  file.held = 0;
  file.handed = file.started = 0;
  file.at_dir = Directory();
  file.at_name.clear();
}

// Removes a file this run created for writing, by the name it was created with, through its directory.
void RemoveCreated(const TextWriter& file) { RemoveNameQuietly(file.at_dir, file.at_name); }

void FlushWrites(TextWriter& file) {
  int err = 0;
  const std::size_t size = file.held;
  const bool written = WriteAll(file.fd, std::string_view(file.buffer.get(), size), &err);
  file.held = 0;
  if (!written) {
    if (file.temporary) RemoveCreated(file);
    FailIo(IoOperation::kWrite, err, file.host_path);
  }
  file.handed += size;
  // The disk writes what it has been handed while the rest is made; a
  // refusal here is seen again, and reported, by the sync at the close.
  if (file.durable && file.handed - file.started >= kWritebackStep) {
    StartDiskWrite(file.fd, file.started, file.handed - file.started);
    file.started = file.handed;
  }
}

void RequireOpen(const TextWriter& file) {
  if (!file.is_open) RaiseRuntimeError(105, "run-time error 105: write to a file not open for output");
}

bool CreateText(TextWriter& file, const Directory& dir, const std::string& name, const CreateOptions& options,
                int* err) {
  Reset(file);
  // Not zeroed: only bytes written are ever looked at.
  if (!file.buffer) {
    file.buffer.reset(new char[kBufferSize]);
    file.capacity = kBufferSize;
  }
  file.host_path = dir.PathOf(name);
  NewFile how;
  how.exclusive = options.exclusive;
  how.mode = options.private_mode ? 0600 : options.shared_read_only ? 0644 : 0666;
  // A umask that lets the group write (002) must not let it rewrite what waits in a queue.
  how.exact_mode = options.shared_read_only && options.exclusive;
  // The writer's own descriptor of the directory, to remove the file through.
  Directory own;
  if (!DuplicateDirectory(dir, own, err)) return false;
  const int fd = CreateForWriting(own, name, how, err);
  if (fd < 0) return false;
  file.fd = fd;
  file.at_dir = std::move(own);
  file.at_name = name;
  file.durable = options.durable;
  file.temporary = options.temporary;
  file.is_open = true;
  return true;
}

}  // namespace

TextWriter::~TextWriter() {
  int ignored = 0;
  if (is_open) CloseFile(fd, &ignored);
}

TextWriter::TextWriter(TextWriter&& other) noexcept : TextWriterState(std::move(other)) {
  other.is_open = false;
  other.fd = -1;
}

TextWriter& TextWriter::operator=(TextWriter&& other) noexcept {
  if (this == &other) return *this;
  int ignored = 0;
  if (is_open) CloseFile(fd, &ignored);
  TextWriterState::operator=(std::move(other));
  other.is_open = false;
  other.fd = -1;
  return *this;
}

FileIdentity IdentityOfOpenText(const TextWriter& file) {
  if (!file.is_open) return {};
  return IdentityOfDescriptor(file.fd);
}

bool CreateTextForWriting(TextWriter& file, const Directory& dir, const std::string& name,
                          const CreateOptions& options, int* err) {
  return CreateText(file, dir, name, options, err);
}

bool CloseText(TextWriter& file, int* err) {
  if (!file.is_open) {
    *err = EBADF;
    return false;
  }
  FlushWrites(file);
  bool ok = !file.durable || SyncFile(file.fd, err);
  int close_err = 0;
  if (!CloseFile(file.fd, &close_err) && ok) {
    *err = close_err;
    ok = false;
  }
  Reset(file);
  return ok;
}

bool CloseTextUnsynced(TextWriter& file, int* unsynced, int* err) {
  if (!file.is_open) {
    *err = EBADF;
    return false;
  }
  FlushWrites(file);
  if (file.durable && file.handed > file.started) StartDiskWrite(file.fd, file.started, file.handed - file.started);
  *unsynced = file.fd;
  Reset(file);
  return true;
}

void WriteText(TextWriter& file, std::string_view text) {
  RequireOpen(file);
  while (!text.empty()) {
    if (file.held == file.capacity) FlushWrites(file);
    std::size_t room = file.capacity - file.held;
    std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(file.buffer.get() + file.held, text.data(), n);
    file.held += n;
    text.remove_prefix(n);
  }
}

void WriteTextLine(TextWriter& file, std::string_view line) {
  RequireOpen(file);
  if (file.capacity - file.held < line.size() + 2) FlushWrites(file);
  if (line.size() + 2 > file.capacity) {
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
  if (file.capacity - file.held < size) FlushWrites(file);
  if (size > file.capacity) {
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

char* ReserveText(TextWriter& file, std::size_t size) {
  RequireOpen(file);
  if (file.capacity - file.held < size) {
    FlushWrites(file);
    if (file.capacity < size) {
      file.buffer.reset(new char[size]);
      file.capacity = size;
    }
  }
  return file.buffer.get() + file.held;
}
