// Directory operations the queue needs beyond text files, on DOS paths: the
// names a directory holds, replacing a file by renaming a finished temporary
// over it, and making a directory's entries durable.
#pragma once

#include <set>
#include <string>
#include <string_view>

// The names of the entries in the directory, ASCII lower-cased (DOS names
// ignore case); empty when the directory cannot be read.
std::set<std::string> LowerCaseNamesIn(std::string_view dos_dir);

// Renames `from` to `to`, replacing an existing `to` (in whatever letter case
// it exists) in one step. False with the errno in *err when refused.
bool RenameOver(std::string_view from, std::string_view to, int* err);

// Puts the entries of the directory that holds `dos_path` on disk, so a
// rename survives a power cut. False with the errno in *err when refused.
bool SyncDirectoryOf(std::string_view dos_path, int* err);

// Removes a temporary left by a failed step; a refusal is ignored.
void RemoveQuietly(std::string_view dos_path);

// This process's number: no other running process has it, so it can name a
// temporary file that no concurrent run writes.
unsigned long ProcessNumber();
