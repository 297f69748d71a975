// Queue numbers: sequence.seq in the spool's mqueue directory holds the
// number of the last message queued (into either queue). Numbers run from 1
// to 99,999,999 and wrap to 1. The file is read and replaced through the
// directory's descriptor, never through a link, and read up to a small limit.
#pragma once

#include <string>
#include <vector>

#include "base/short_text.h"
#include "platform/directory.h"
#include "site/reporter.h"

inline constexpr const char kSequenceName[] = "sequence.seq";
// More than this is no number file.
inline constexpr std::size_t kSequenceFileLimit = 64;

// The name sequence.seq has in a directory whose names `names` holds (in any
// letter case; the exact name first).
std::string SequenceFileName(const std::vector<std::string>& names);

// The first line of the number file in `mqueue`, or "1" when there is none.
// False with one line for the operator in *problem (the file named and what
// to do) when something else is in its place: a link, a FIFO or device, a
// file of another name too (a hard link), or more than the limit.
bool ReadSequence(const Directory& mqueue, const std::string& name, ShortText* first_line, std::string* problem);
ShortText NextSequence(const ShortText& text);
// Replaces the file atomically. False when the number was not stored: silent
// when the file may not be written (read-only, missing directory), otherwise
// with a warning for standard error through `reporter`. Called once the pair
// is queued, so it never ends the run.
bool WriteSequence(const Directory& mqueue, const std::string& name, const ShortText& number, Reporter& reporter);
