// Writes the control article into this run's own work file (work_file.h),
// queues it for its destination and deletes the work file.
#pragma once

#include "main/run_state.h"

// Returns false, after its message, when nothing could be queued (the work
// file cannot be created, or the site has no name).
bool ComposeControlArticle(RunState& run);
