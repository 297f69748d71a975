// The work file: the article's body as composed (the header goes to the
// queue writer in memory), in the work file directory (TMP,
// else TMPDIR, else \tmp), under a name made by this run alone,
// "<program>.<process number, 7 digits>.<8 random hex digits>.WK". It is
// created exclusively with mode 0600, never through a link or into a FIFO
// or device, and removed whatever ends the run. Work files left by runs that
// were killed are removed by a later run of the same user.
#pragma once

#include <string>

#include "base/short_text.h"
#include "os/directory.h"
#include "dos/text_writer.h"

// TMP, else TMPDIR, else \tmp\ (under TAVORIN_ROOT like every absolute path),
// with "/" turned into "\" and a final "\".
ShortText WorkFileDirectory();

// "<program>.<process>.<random>.WK" for the given numbers.
ShortText WorkFileName(const ShortText& program, unsigned long process, unsigned random);

// Creates this run's work file in `tmp`, the work file directory (`dir`,
// opened once, never through a link): exclusively, mode 0600, through the
// directory's descriptor, and registered for removal (through it too) and
// kept locked while the run lives. Sets `name` to its name there and `path`
// to its DOS path. False when it cannot be created or its path would not fit
// in 255 bytes; `path` then names the last name tried (cut to 255 bytes),
// for the message, and *why, when given, the reason (an errno value); a file
// made that the run could not register for removal is removed again, with the
// whole reason in *unowned (and *why 0).
bool CreateWorkFile(TextWriter& work, const Directory& tmp, const ShortText& dir, const ShortText& program,
                    ShortText& path, std::string& name, int* why = nullptr, std::string* unowned = nullptr);

// The path CreateWorkFile would name when the work file directory itself
// cannot be opened: a name of this run's in it.
ShortText WorkFilePathTried(const ShortText& dir, const ShortText& program);

// Removes the work files in `tmp` that runs of this user which are no longer
// alive left behind (killed, or ended by a power cut). Nothing else is
// touched: not another user's file, not a name of another shape, not a
// file whose run still holds it.
void RemoveWorkFilesOfDeadRuns(const Directory& tmp, const ShortText& program);
