// Writes the control article into the work file <TMP>\<program>.WK, queues it
// for its destination and deletes the work file.
#pragma once

#include "main/run_state.h"

void ComposeControlArticle(RunState& run);
