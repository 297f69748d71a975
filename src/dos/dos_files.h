// The DOS runtime's names for the Linux services that take a path: each
// takes the DOS path, as the site's files name it, and hands the service the
// Linux path it stands for (dos_path).
#pragma once

#include <cstddef>
#include <string_view>

#include "os/directory.h"
#include "os/secret_file.h"

// The directory the DOS path names (OpenHostDirectory and its kin).
bool OpenDirectory(std::string_view dos_dir, Directory& dir, int* err);
bool OpenDirectoryFollowingLink(std::string_view dos_dir, Directory& dir, int* err);
bool OpenDirectoryToSearch(std::string_view dos_dir, Directory& dir, int* err);

// The owner's user id of the file at `dos_path` (OwnerOfHostPath).
bool OwnerOf(std::string_view dos_path, unsigned* uid);

// The secret file at `dos_path` (ReadSecretHostFile).
SecretFileResult ReadSecretFile(std::string_view dos_path, unsigned char* buffer, std::size_t capacity);
