// Queue numbers: <SpoolDir>\mqueue\sequence.seq holds the number of the last
// message queued (into either queue). Numbers run from 1 to 99,999,999 and
// wrap to 1.
#pragma once

#include "base/short_text.h"

// Each takes the site's SpoolDir.
ShortText SequenceFilePath(const ShortText& spool_dir);
ShortText ReadSequence(const ShortText& spool_dir);  // first line, or "1" when the file cannot be opened
ShortText NextSequence(const ShortText& text);
// Replaces the file atomically. False when the number was not stored: silent
// when the file may not be written (read-only, missing directory), otherwise
// with a warning on standard error. Called once the pair is queued, so it
// never ends the run.
bool WriteSequence(const ShortText& spool_dir, const ShortText& number);
