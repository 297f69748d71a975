// Temporaries in a queue directory and what runs that were killed leave of
// them. A run writes every file of a queue directory first under a name of
// its own, "<final name>.<process number>.tmp" ("42.txt.1234.tmp",
// "42.wrk.1234.tmp", "sequence.seq.1234.tmp", "checkgroups.seq.1234.tmp"),
// created exclusively, and then
// gives it its final name. The text keeps its temporary name as a second
// link until the envelope exists, so a text left without an envelope is
// known to be the dead run's own. tavorin-deliver, once a message is handed
// over, renames its envelope to the deliverer's temporary name before the
// text goes: a text left beside such a name of a dead run was sent.
#pragma once

#include <string>
#include <vector>

#include "base/short_text.h"
#include "os/directory.h"

std::string TemporaryName(const std::string& name);

// Removes from the queue directory, whose names `names` holds as listed, the
// temporaries of runs that no longer run, a <n>.txt that such a run linked
// but gave no envelope, and a <n>.txt whose envelope such a deliverer renamed
// away (a sent text, one name only, no envelope of its number in place);
// `names` is left holding what remains. Never a <n>.txt
// that has its <n>.wrk, never a name of another shape (the mailer's, the
// deliverer's lock, its held/ directory). The cost is one step per name.
// Called with the queue lock held, so no live run is writing.
void RemoveLeftoversOfDeadRuns(const Directory& dir, std::vector<std::string>& names);
