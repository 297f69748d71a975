/*
 * Works on files by name relative to an open directory descriptor: a `Directory` is opened first,
 * then passed to the calls that list, read, create, link, move or remove names in it. It owns its
 * descriptor, which a move hands over and the destructor closes. The openers fill a local
 * `Directory` and move it out only on full success, so a refused open leaves the caller's object
 * as it was. Functions that return a plain descriptor leave closing it to the caller. ReadToEnd
 * and WriteNewFileDurably are built on ReadSome and WriteAll, which deal with interrupted calls
 * and partial writes.
 */
#include "os/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/ascii_case.h"

namespace {

// Lets a refusal be a single return statement. The errno is copied as an argument, before the
// caller's locals are destroyed, so a close in a destructor cannot overwrite it.
bool Fail(int* err, int value) {
  *err = value;
  return false;
}

}  // namespace

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
Directory::Directory(Directory&& other) noexcept
    : fd(std::exchange(other.fd, -1)), host(std::move(other.host)), st(other.st) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd >= 0) close(fd);
    fd = std::exchange(other.fd, -1);
    host = std::move(other.host);
    st = other.st;
  }
  return *this;
}

Directory::~Directory() {
  if (fd >= 0) close(fd);
}

std::string Directory::PathOf(std::string_view name) const {
  // The root is the one host that ends in a slash: "/" and "tmp" give "/tmp", while "/srv/q" and
  // "1.txt" give "/srv/q/1.txt".
  return (host == "/" ? std::string() : host) + "/" + std::string(name);
}

FileIdentity IdentityOfDescriptor(int fd) {
  struct stat st;
  // Two unknown identities compare equal, so a caller has to look at `known` before it trusts a
  // match.
  if (fd < 0 || fstat(fd, &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

namespace {

// Trailing slashes are cut before the open because "link/" would make the kernel follow the link
// in spite of O_NOFOLLOW. A path of slashes alone ends as "/", and an empty one becomes the
// current directory.
bool OpenDirectoryBy(std::string host, int follow_flag, Directory& dir, int* err) {
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  if (host.empty()) host = ".";
  const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | follow_flag | O_CLOEXEC);
  if (fd < 0) return Fail(err, errno);
  Directory opened;
  // From here `opened` owns the descriptor, so the failure return below closes it.
  opened.fd = fd;
  opened.host = host;
  if (fstat(fd, &opened.st) != 0) return Fail(err, errno);
  dir = std::move(opened);
  return true;
}

}  // namespace

bool OpenHostDirectory(const std::string& host, Directory& dir, int* err) {
  return OpenDirectoryBy(host, O_NOFOLLOW, dir, err);
}

bool OpenHostDirectoryFollowingLink(const std::string& host, Directory& dir, int* err) {
  return OpenDirectoryBy(host, 0, dir, err);
}

bool OpenHostDirectoryToSearch(const std::string& host, Directory& dir, int* err) {
  return OpenDirectoryBy(host, O_PATH, dir, err);
}

bool OpenSubdirectory(const Directory& parent, const std::string& name, mode_t create_mode, Directory& dir,
                      int* err) {
  int fd = openat(parent.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create_mode != 0) {
    // EEXIST is no failure: another process may have made the name since the first open. The
    // second open then decides whether what stands there is a real directory.
    if (mkdirat(parent.fd, name.c_str(), create_mode) != 0 && errno != EEXIST) return Fail(err, errno);
    fd = openat(parent.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return Fail(err, errno);
  Directory opened;
  opened.fd = fd;
  opened.host = parent.PathOf(name);
  if (fstat(fd, &opened.st) != 0) return Fail(err, errno);
  dir = std::move(opened);
  return true;
}

// Names are appended to what the vector already holds, and those read before an error stay in it.
bool ListNames(const Directory& dir, std::vector<std::string>* names, int* err) {
  // The listing reads through a descriptor of its own, from the start.
  const int fd = openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(err, errno);
  // On success the stream owns the descriptor and closedir closes it; only when this fails is it
  // still ours to close.
  DIR* d = fdopendir(fd);
  if (!d) {
    const int e = errno;
    close(fd);
    return Fail(err, e);
  }
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared before each call because push_back may have changed it.
  errno = 0;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
    errno = 0;
  }
  // Saved before closedir, which may set errno itself.
  const int read_error = errno;
  closedir(d);
  if (read_error != 0) return Fail(err, read_error);
  return true;
}

std::vector<std::string> LowerCaseNames(const Directory& dir) {
  std::vector<std::string> names;
  int err = 0;
  // A partial listing is dropped, so a lookup does not work from half the names.
  if (!ListNames(dir, &names, &err)) names.clear();
  // Names that differ only in case become equal entries: "A.TXT" and "a.txt" give "a.txt" twice.
  for (std::string& name : names) {
    for (char& c : name) c = AsciiLower(c);
  }
  return names;
}

bool StatName(const Directory& dir, const std::string& name, struct stat* st, int* err) {
  if (fstatat(dir.fd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return Fail(err, errno);
  return true;
}

bool NamesLeadToOneFile(const Directory& dir, const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // An inode number is unique only within its device, so both are compared. Two hard links to one
  // file match; a symbolic link and its target do not, since the link has an inode of its own.
  return fstatat(dir.fd, a.c_str(), &sa, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstatat(dir.fd, b.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsOwnRegularName(const Directory& dir, const std::string& name) {
  struct stat st;
  return fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         st.st_uid == geteuid();
}

int OpenRegularForReading(const Directory& dir, const std::string& name, struct stat* st, int* err) {
  // O_NONBLOCK: a FIFO put in the file's place must not hold the run up.
  const int fd = openat(dir.fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  struct stat own;
  // The caller may pass null for `st`; the check below needs the result either way.
  struct stat* s = st ? st : &own;
  // The check is made on the open descriptor and not on the name, so the file checked is the file
  // that will be read, even if the name is replaced meanwhile.
  if (fstat(fd, s) != 0 || !S_ISREG(s->st_mode)) {
    *err = EINVAL;
    close(fd);
    return -1;
  }
  return fd;
}

// Appends to `bytes` without clearing it, so what is already there counts towards the limit.
// Exactly `limit` bytes are accepted; the chunk that would pass it is not appended, but earlier
// chunks remain.
bool ReadToEnd(int fd, std::size_t limit, std::string* bytes, int* err) {
  char buffer[65536];
  for (;;) {
    std::size_t n = 0;
    if (!ReadSome(fd, buffer, sizeof buffer, &n, err)) return false;
    if (n == 0) return true;
    if (bytes->size() + n > limit) return Fail(err, EFBIG);
    bytes->append(buffer, n);
  }
}

bool ReadRegularFile(const Directory& dir, const std::string& name, std::size_t limit, std::string* bytes,
                     struct stat* st, int* err) {
  struct stat own;
  struct stat* s = st ? st : &own;
  const int fd = OpenRegularForReading(dir, name, s, err);
  if (fd < 0) return false;
  bytes->clear();
  // Refuses an oversized file before reading or reserving anything. ReadToEnd still applies the
  // limit, because the file may grow after this fstat.
  if (static_cast<unsigned long long>(s->st_size) > limit) {
    close(fd);
    return Fail(err, EFBIG);
  }
  bytes->reserve(static_cast<std::size_t>(s->st_size));
  const bool ok = ReadToEnd(fd, limit, bytes, err);
  close(fd);
  return ok;
}

// The first failure is the one reported, and later steps are skipped except close, which has to
// run regardless. The new name itself is not synced here; that takes SyncDirectory afterwards.
bool WriteNewFileDurably(const Directory& dir, const std::string& name, std::string_view bytes, mode_t mode,
                         int* err) {
  const int fd =
      openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return Fail(err, errno);
  // The mode given to openat is reduced by the umask; fchmod sets it in full.
  int failure = fchmod(fd, mode) == 0 ? 0 : errno;
  // The result is not needed, since WriteAll puts its errno in `failure`.
  if (failure == 0) WriteAll(fd, bytes, &failure);
  if (failure == 0 && fsync(fd) != 0) failure = errno;
  if (close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    unlinkat(dir.fd, name.c_str(), 0);
    return Fail(err, failure);
  }
  return true;
}

bool RemoveName(const Directory& dir, const std::string& name, int* err) {
  if (unlinkat(dir.fd, name.c_str(), 0) != 0) return Fail(err, errno);
  return true;
}

void RemoveNameQuietly(const Directory& dir, const std::string& name) { unlinkat(dir.fd, name.c_str(), 0); }

bool LinkWithoutReplacing(const Directory& dir, const std::string& from, const std::string& to, int* err) {
  if (linkat(dir.fd, from.c_str(), dir.fd, to.c_str(), 0) == 0) return true;
  // These errors mean that a hard link cannot be made here, or that the file has too many already,
  // so the rename is tried. Others, EEXIST among them, are final.
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) {
    return Fail(err, errno);
  }
  if (renameat2(dir.fd, from.c_str(), dir.fd, to.c_str(), RENAME_NOREPLACE) != 0) return Fail(err, errno);
  return true;
}

bool MoveWithoutReplacing(const Directory& from_dir, const std::string& from, const Directory& to_dir,
                          const std::string& to, int* err) {
  if (renameat2(from_dir.fd, from.c_str(), to_dir.fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL is how a file system reports that it does not know the flag, and ENOSYS that the kernel
  // lacks the call.
  if (errno != EINVAL && errno != ENOSYS) return Fail(err, errno);
  // A file system without the no-replace rename: a hard link never replaces.
  if (linkat(from_dir.fd, from.c_str(), to_dir.fd, to.c_str(), 0) != 0) return Fail(err, errno);
  // When the old name cannot be removed, the new one is taken away again, so a failed move does
  // not leave the file under both names.
  if (unlinkat(from_dir.fd, from.c_str(), 0) != 0) {
    const int e = errno;
    unlinkat(to_dir.fd, to.c_str(), 0);
    return Fail(err, e);
  }
  return true;
}

bool RenameOver(const Directory& dir, const std::string& from, const std::string& to, int* err) {
  // An existing `to` is replaced atomically. If both names are already hard links to one file,
  // rename does nothing and reports success, so `from` stays.
  if (renameat(dir.fd, from.c_str(), dir.fd, to.c_str()) != 0) return Fail(err, errno);
  return true;
}

bool SyncDirectory(const Directory& dir, int* err) {
  // A file system that cannot sync a directory has nothing more to write.
  if (fsync(dir.fd) != 0 && errno != EINVAL && errno != ENOTSUP) return Fail(err, errno);
  return true;
}

bool CouldRemoveName(const Directory& dir, const std::string& name, int* err) {
  struct stat file_st, dir_st;
  // Access is tested with the effective ids, which the kernel would use for a real removal;
  // removing a name needs write and search permission on the directory, not on the file.
  if (fstatat(dir.fd, name.c_str(), &file_st, AT_SYMLINK_NOFOLLOW) != 0 || fstat(dir.fd, &dir_st) != 0 ||
      faccessat(dir.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    return Fail(err, errno);
  }
  const uid_t me = geteuid();
  // In a root-owned directory of mode 01777, user 1000 may remove a file owned by 1000, but one
  // owned by 1001 gives EPERM.
  if ((dir_st.st_mode & S_ISVTX) && me != 0 && file_st.st_uid != me && dir_st.st_uid != me) {
    return Fail(err, EPERM);
  }
  return true;
}

bool OthersMayWrite(const struct stat& dir_st) { return (dir_st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

bool SharedWithoutStickyBit(const struct stat& dir_st) {
  return OthersMayWrite(dir_st) && (dir_st.st_mode & S_ISVTX) == 0;
}

bool DuplicateDirectory(const Directory& dir, Directory& copy, int* err) {
  // A plain dup would drop close-on-exec. The copy shares its read position with the original,
  // which does not matter to ListNames because that opens a descriptor of its own.
  const int fd = fcntl(dir.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Fail(err, errno);
  Directory opened;
  opened.fd = fd;
  opened.host = dir.host;
  // Still the state from when the original was opened; it is not read afresh.
  opened.st = dir.st;
  copy = std::move(opened);
  return true;
}

namespace {

// Opens without waiting for a FIFO's other end, checks the kind of file
// (`refusal` gives the errno for a kind refused, 0 to accept), then makes
// reads and writes block again.
int OpenChecked(int dir_fd, const char* name, int flags, mode_t mode, int (*refusal)(const struct stat&), int* err) {
  // With O_NONBLOCK a FIFO opened for reading succeeds at once, and one opened for writing without
  // a reader fails with ENXIO.
  const int fd = openat(dir_fd, name, flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  struct stat st;
  const int failure = fstat(fd, &st) != 0 ? errno : refusal(st);
  if (failure) {
    *err = failure;
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int Create(int dir_fd, const char* name, const NewFile& how, int* err) {
  int fd = -1;
  if (how.exclusive) {
    // O_EXCL opens only the regular file it makes (a link, FIFO or anything
    // else standing there is EEXIST), so there is no kind to check and no
    // other end to wait for.
    fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, how.mode);
    if (fd < 0) *err = errno;
  } else {
    // Only a regular file is emptied.
    auto regular = [](const struct stat& st) { return S_ISREG(st.st_mode) ? 0 : EINVAL; };
    // O_TRUNC is left out of the flags: the file is emptied further down, after its kind has been
    // checked.
    fd = OpenChecked(dir_fd, name, O_WRONLY | O_CREAT | O_NOFOLLOW, how.mode, regular, err);
  }
  if (fd < 0) return -1;
  // A file made by this call is empty already. Emptying it would also tell
  // ext4 that a file is being replaced, and it then writes the whole file out
  // when it is closed: for a work file, pages that are removed a moment later.
  if (!how.exclusive && ftruncate(fd, 0) != 0) {
    *err = errno;
    close(fd);
    return -1;
  }
  if (how.exact_mode && fchmod(fd, how.mode) != 0) {
    *err = errno;
    close(fd);
    unlinkat(dir_fd, name, 0);
    return -1;
  }
  return fd;
}

}  // namespace

int CreateForWriting(const Directory& dir, const std::string& name, const NewFile& how, int* err) {
  return Create(dir.fd, name.c_str(), how, err);
}

// A read shorter than `size` is normal and does not mean the end; only *got 0 does, provided
// `size` is not 0. On failure *got is left unchanged.
bool ReadSome(int fd, char* at, std::size_t size, std::size_t* got, int* err) {
  for (;;) {
    const ssize_t n = read(fd, at, size);
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return true;
    }
    if (errno != EINTR) return Fail(err, errno);
  }
}

bool ReadSomeAt(int fd, std::uint64_t offset, char* at, std::size_t size, std::size_t* got, int* err) {
  for (;;) {
    // pread needs a seekable file and fails on a pipe; IsRegularDescriptor lets a caller find out
    // beforehand.
    const ssize_t n = pread(fd, at, size, static_cast<off_t>(offset));
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return true;
    }
    if (errno != EINTR) return Fail(err, errno);
  }
}

bool IsRegularDescriptor(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// write may take only part of the data: if 4 of 10 bytes are taken, the next call starts at the
// fifth with 6 left. After a failure some bytes may already be in the file, and their number is
// not reported.
bool WriteAll(int fd, std::string_view bytes, int* err) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(err, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool SyncFile(int fd, int* err) {
  if (fsync(fd) != 0) return Fail(err, errno);
  return true;
}

void StartDiskWrite(int fd, std::uint64_t offset, std::uint64_t size) {
  // The result is dropped on purpose, as this call promises nothing about the data being on disk.
  sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
}

bool CloseFile(int fd, int* err) {
  // On Linux the descriptor is released even when close reports an error such as EIO, so the call
  // must not be repeated: the number may already belong to another file.
  if (close(fd) != 0) return Fail(err, errno);
  return true;
}

int OpenPathForReading(const std::string& host_path, int* err) {
  auto not_a_directory = [](const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : 0; };
  // No O_NOFOLLOW here, so a link is followed. A FIFO without a writer opens and then reads as
  // empty.
  return OpenChecked(AT_FDCWD, host_path.c_str(), O_RDONLY, 0, not_a_directory, err);
}

bool ReadStandardInput(std::size_t limit, std::string* bytes, int* err) {
  bytes->clear();
  return ReadToEnd(0, limit, bytes, err);
}

bool ReadSystemFile(const std::string& host_path, std::size_t limit, std::string* bytes, int* err) {
  int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *err = EINVAL;
    close(fd);
    return false;
  }
  // Cleared only once the file is accepted, so a refused open leaves the old contents in place.
  bytes->clear();
  char chunk[8192];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = errno;
      close(fd);
      return false;
    }
    if (n == 0) break;
    // Tested before appending, so `bytes` does not grow past the limit even if the file grows
    // while it is read.
    if (bytes->size() + static_cast<std::size_t>(n) > limit) {
      *err = EFBIG;
      close(fd);
      return false;
    }
    bytes->append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}
