// Writes the control article into the work file <TMP>\<program>.WK, queues it
// for its destination and deletes the work file.
#pragma once

#include "run/run_state.h"

// Returns false, after its message, when nothing could be queued (the work
// file cannot be created, or the site has no name).
bool ComposeControlArticle(RunState& run);
