// Directory operations the queue needs beyond text files, on DOS paths: the
// names a directory holds, replacing a file by renaming a finished temporary
// over it, and making a directory's entries durable.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

// The names of the entries in the directory, ASCII lower-cased (DOS names
// ignore case); empty when the directory cannot be read.
std::set<std::string> LowerCaseNamesIn(std::string_view dos_dir);

// Renames `from` to `to`, replacing an existing `to` (in whatever letter case
// it exists) in one step. False with the errno in *err when refused.
bool RenameOver(std::string_view from, std::string_view to, int* err);

// Puts the entries of the directory that holds `dos_path` on disk, so a
// rename survives a power cut. False with the errno in *err when refused.
bool SyncDirectoryOf(std::string_view dos_path, int* err);

// Creates `dos_path` exclusively (never through a link, never into a FIFO),
// writes `bytes`, puts them on disk and closes it. False with the errno in
// *err when any step is refused; the file is then removed again.
bool WriteNewFileDurably(std::string_view dos_path, std::string_view bytes, int* err);

// Removes a temporary left by a failed step; a refusal is ignored.
void RemoveQuietly(std::string_view dos_path);

// The exact names of the entries in the directory (no "." or ".."); empty
// when the directory cannot be read.
std::vector<std::string> NamesIn(std::string_view dos_dir);

// Gives the finished file `from` its final name `to` without ever replacing
// a file: a hard link, so `from` still names it too (on a file system
// without hard links, a rename that refuses to replace). False with the
// errno in *err (EEXIST: the name is taken).
bool PublishFile(std::string_view from, std::string_view to, int* err);

// True when both names lead to the same file (neither followed when a link).
bool SameFile(std::string_view dos_a, std::string_view dos_b);

// True when a process other than this one runs with that number (also one
// of another user). A number that no process has: its owner is gone.
bool OtherProcessIsRunning(unsigned long process_number);

// This process's number: no other running process has it, so it can name a
// temporary file that no concurrent run writes.
unsigned long ProcessNumber();
