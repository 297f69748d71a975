// DOS paths on a Linux host. An absolute DOS path ("\x", "X:\x", "X:/x", "/x")
// lies under the directory named by TAVORIN_ROOT, or under "/" when it is unset;
// the drive letter is dropped (one drive). A relative one ("x", "X:x") is taken
// from the current directory. DOS names ignore letter case, so a component that
// does not exist with its exact name matches an existing entry that differs
// only in ASCII case (the exact name wins; among several, the first in byte order).
#pragma once

#include <string>
#include <string_view>

std::string HostPath(std::string_view dos_path);

// The host directory holding the file that `dos_path` names ("." for a bare name).
std::string HostDirectoryOf(std::string_view dos_path);
