// The file layer under every program that works in a shared directory (the
// queues, held/, TMP): a directory is opened once, without following a link,
// and each name in it is used through that descriptor, so a directory swapped
// for a link meanwhile changes nothing. A name is never followed when it is a
// link and never opened so that a FIFO could hold the run up; what is opened
// is checked to be a regular file. Every call returns false (or an empty
// result) with the errno in *err when refused and never ends the process: the
// caller decides what a refusal means. Names are plain names, no "/".
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Directory {
  int fd = -1;
  std::string host;   // the host path it was opened by, for reports (no trailing "/")
  struct stat st {};  // as it was opened: owner, group, mode
  Directory() = default;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  ~Directory();
  bool open() const { return fd >= 0; }
  std::string PathOf(std::string_view name) const;  // host path of a name in it, for reports
};

// Which file an open file is (its device and inode), to tell whether a name
// still leads to the file a run made; `known` is false when it cannot be found.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0;
  bool known = false;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOfDescriptor(int fd);

// Opens the directory at a Linux path (the DOS runtime's OpenDirectory names it by its DOS path) (its last component not followed
// when a link: ENOTDIR, ELOOP).
bool OpenHostDirectory(const std::string& host, Directory& dir, int* err);
// The same for a directory the operator names for the run alone (TMP): a link
// the operator made there is followed, once, and every name is then used
// through the descriptor.
bool OpenHostDirectoryFollowingLink(const std::string& host, Directory& dir, int* err);
// The same, a link followed, for looking names up in it only (search
// permission is enough; it cannot be listed through this descriptor): the
// directory above others, such as the spool above its queues.
bool OpenHostDirectoryToSearch(const std::string& host, Directory& dir, int* err);
// Opens `name` in `parent` as a directory, never through a link; with
// `create_mode` not 0 it is made (that mode) when missing. A file or link in
// its place is refused (ENOTDIR, ELOOP).
bool OpenSubdirectory(const Directory& parent, const std::string& name, mode_t create_mode, Directory& dir,
                      int* err);

// Every name in the directory as spelt (no "." or ".."), read in one listing.
bool ListNames(const Directory& dir, std::vector<std::string>* names, int* err);
// The names in the directory's lower-case form, for DOS lookups; empty when
// it cannot be read.
std::vector<std::string> LowerCaseNames(const Directory& dir);

// lstat of a name (a link is described, not followed).
bool StatName(const Directory& dir, const std::string& name, struct stat* st, int* err);

// True when both names lead to one file (neither followed when a link).
bool NamesLeadToOneFile(const Directory& dir, const std::string& a, const std::string& b);

// A regular file (not a link to one) that belongs to the user this process runs as.
bool IsOwnRegularName(const Directory& dir, const std::string& name);

// Opens a regular file for reading: a link is refused (ELOOP), a FIFO, device
// or directory too (EINVAL, without waiting for a writer).
int OpenRegularForReading(const Directory& dir, const std::string& name, struct stat* st, int* err);
// The whole of a regular file, opened as above; longer than `limit` bytes: EFBIG.
bool ReadRegularFile(const Directory& dir, const std::string& name, std::size_t limit, std::string* bytes,
                     struct stat* st, int* err);
// Reads an open descriptor to its end; more than `limit` bytes: EFBIG.
bool ReadToEnd(int fd, std::size_t limit, std::string* bytes, int* err);

// Creates `name` exclusively (never through a link, never into a FIFO) with
// `mode` exactly, whatever the umask, writes `bytes`, puts them on disk and
// closes it. On failure the file is removed again.
bool WriteNewFileDurably(const Directory& dir, const std::string& name, std::string_view bytes, mode_t mode,
                         int* err);

bool RemoveName(const Directory& dir, const std::string& name, int* err);
// Removes a name left by a failed step; a refusal is ignored.
void RemoveNameQuietly(const Directory& dir, const std::string& name);

// Gives the file `from` a second name `to` that is never an existing one: a
// hard link (on a file system without them, a rename that refuses to replace,
// so `from` is gone). EEXIST: the name is taken.
bool LinkWithoutReplacing(const Directory& dir, const std::string& from, const std::string& to, int* err);
// Renames `from` in one directory to `to` in another (or the same) only when
// nothing is called `to` (EEXIST otherwise).
bool MoveWithoutReplacing(const Directory& from_dir, const std::string& from, const Directory& to_dir,
                          const std::string& to, int* err);
// Renames `from` over `to` in one step.
bool RenameOver(const Directory& dir, const std::string& from, const std::string& to, int* err);

// Puts the directory's entries on disk, so a rename survives a power cut.
bool SyncDirectory(const Directory& dir, int* err);

// True when this process could remove the name (without removing it): it may
// write and search the directory, and in a sticky directory it is root or
// owns the file or the directory (EACCES, EPERM otherwise).
bool CouldRemoveName(const Directory& dir, const std::string& name, int* err);

// Who other than the directory's owner may create and remove names in it (a
// group or everyone with the write bit), and whether the sticky bit then
// keeps each user's files to that user.
bool OthersMayWrite(const struct stat& dir_st);
bool SharedWithoutStickyBit(const struct stat& dir_st);

// A second descriptor of the same directory, for a holder of its own.
bool DuplicateDirectory(const Directory& dir, Directory& copy, int* err);

// How a file is created for writing: always a regular file, never through a
// link (ELOOP), never into a FIFO or device (EINVAL; ENXIO for a FIFO that
// nobody reads: the open never waits for the other end); an existing file is emptied unless `exclusive` refuses it
// (EEXIST). With `exact_mode` the file gets `mode` whatever the umask (on
// failure the new file is removed again).
struct NewFile {
  bool exclusive = false;
  mode_t mode = 0666;
  bool exact_mode = false;
};
// Each returns the descriptor (blocking, close-on-exec), or -1 with *err.
int CreateForWriting(const Directory& dir, const std::string& name, const NewFile& how, int* err);

// Descriptors of an open file. Each retries on EINTR and returns false with
// the errno in *err when refused.
// At most `size` bytes as the operating system has them; *got 0 at the end.
bool ReadSome(int fd, char* at, std::size_t size, std::size_t* got, int* err);
// The same from `offset` of a regular file, leaving its read position alone.
bool ReadSomeAt(int fd, std::uint64_t offset, char* at, std::size_t size, std::size_t* got, int* err);
// Whether the descriptor is of a regular file (which can be read again from any offset).
bool IsRegularDescriptor(int fd);
bool WriteAll(int fd, std::string_view bytes, int* err);
bool SyncFile(int fd, int* err);
// Has the disk start writing `size` bytes of the file from `offset` on, which
// were written, without waiting for it: a sync later waits for less. Only a
// hint; the sync reports what fails.
void StartDiskWrite(int fd, std::uint64_t offset, std::uint64_t size);
bool CloseFile(int fd, int* err);

// Path-based forms for the single steps outside a shared directory (a named
// file of the operator's, standard input).
bool ReadStandardInput(std::size_t limit, std::string* bytes, int* err);
// Opens a file of the operator's for reading by its host path: a link is
// followed and a named pipe read, as the operator's files may be, but an
// open never waits for a FIFO's writer; a directory is refused (EISDIR).
int OpenPathForReading(const std::string& host_path, int* err);

// The whole of a file of the system's or the administrator's (inn.conf, a
// routes file, a CA bundle) named by its host path, a link followed: a regular
// file only, at most `limit` bytes (EFBIG beyond); false with the errno in
// *err (EINVAL: not a regular file).
bool ReadSystemFile(const std::string& host_path, std::size_t limit, std::string* bytes, int* err);
