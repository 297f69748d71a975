// Queue numbers: sequence.seq in the spool's mqueue directory holds the
// number of the last message queued (into either queue). Numbers run from 1
// to 99,999,999 and wrap to 1. The file is read and rewritten through the
// directory's descriptor, never through a link, and read up to a small limit;
// every operator who may write the queue can store the next number (the
// counters of the queue, this one and checkgroups.seq, are stored alike).
#pragma once

#include <string>
#include <vector>

#include "base/short_text.h"
#include "os/directory.h"
#include "voice/reporter.h"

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
// Stores the number, in the run's turn at the queue. False when it was not
// stored: silent when the queue may not be written at all (a read-only
// directory), otherwise with a warning for standard error through
// `reporter`. Called once the pair is queued, so it never ends the run.
bool WriteSequence(const Directory& mqueue, const std::string& name, const ShortText& number, Reporter& reporter);

// Stores `value` (a line, CR LF added) as the counter `name` in `mqueue`,
// in the run's turn at the queue: rewritten in place when it exists, so any
// user who may write the queue stores it whoever stored it before; made
// anew (a temporary of the run's own, renamed into place, with the mode and
// group every writer needs) when it is missing, or when it cannot be
// written but may be replaced. False with *problem (the file named, why and
// what to do) or, for a failed system call, *what (the step and its file) and *err.
bool StoreCounter(const Directory& mqueue, const std::string& name, const std::string& value, std::string* problem,
                  std::string* what, int* err);
