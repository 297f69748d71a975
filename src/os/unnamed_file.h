// A scratch file of the run's own that has no name: made in a directory (the
// work file directory) that may be shared, it can be neither opened nor
// replaced by anyone else, and nothing of it is left behind whatever ends the
// run (a crash, a signal, SIGKILL), since the system frees it when its last
// descriptor closes. (Where the file system has no O_TMPFILE, its name stands
// between two system calls, other signals held: only SIGKILL in that moment
// leaves it.)
#pragma once

#include "os/directory.h"

// A new regular file in `dir`, open for reading and writing, close-on-exec,
// mode 0600: made unnamed (O_TMPFILE) where the file system can; elsewhere
// created exclusively under a drawn name (never through a link) and unlinked
// at once, with signals held between the two steps. -1 with *err when refused.
int CreateUnnamedFile(const Directory& dir, int* err);

// The second way alone (what CreateUnnamedFile falls back to): the file is
// created exclusively under a drawn name, never through a link, and unlinked
// at once, with signals held between the two steps.
int CreateFileUnlinkedAtOnce(const Directory& dir, int* err);
