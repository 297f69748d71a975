// Writes the control article into this run's own work file (work_file.h),
// queues it for its destination and deletes the work file.
#pragma once

#include "run/run_state.h"
#include "run/verdict.h"

// Run when the message was queued; nothing queued (after its message) when
// the work file cannot be created or the site has no name; refused when the
// body file cannot be read.
Verdict ComposeControlArticle(const RunState& run);
