// The site root (TAVORIN_ROOT) opened as a directory: where unit tests create
// the text files they write.
#pragma once

#include "dos/dos_files.h"
#include "os/directory.h"

inline Directory SiteRootDirectory() {
  Directory dir;
  int err = 0;
  OpenDirectory("\\", dir, &err);
  return dir;
}
