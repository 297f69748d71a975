// The work file: the article's body as composed (the header goes to the
// queue writer in memory), in the work file directory (TMP,
// else TMPDIR, else \tmp), under a name made by this run alone,
// "<program>.<process number, 7 digits>.<8 random hex digits>.WK". It is
// created exclusively with mode 0600, never through a link or into a FIFO
// or device, and removed whatever ends the run. Work files left by runs that
// were killed are removed by a later run of the same user.
#pragma once

#include "platform/text_writer.h"
#include "base/short_text.h"

// TMP, else TMPDIR, else \tmp\ (under TAVORIN_ROOT like every absolute path),
// with "/" turned into "\" and a final "\".
ShortText WorkFileDirectory();

// "<program>.<process>.<random>.WK" for the given numbers.
ShortText WorkFileName(const ShortText& program, unsigned long process, unsigned random);

// Creates this run's work file in `dir` and sets `path` to it. False when
// it cannot be created or its path would not fit in 255 bytes; `path` then
// names the last name tried (cut to 255 bytes), for the message, and *why,
// when given, the reason (an errno value).
bool CreateWorkFile(TextWriter& work, const ShortText& dir, const ShortText& program, ShortText& path, int* why = nullptr);

// Removes the work files in `dir` that runs of this user which are no longer
// alive left behind (killed, or ended by a power cut). Nothing else is
// touched: not another user's file, not a name of another shape, not a
// file whose run still holds it.
void RemoveWorkFilesOfDeadRuns(const ShortText& dir, const ShortText& program);
