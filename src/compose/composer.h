// Composes the control article: its header lines in memory, its body into
// this run's own work file (work_file.h); hands both to the queue writer as
// one Article for its destination and deletes the work file.
#pragma once

#include "config/site_definition.h"
#include "run/run_state.h"
#include "run/verdict.h"
#include "site/reporter.h"

// Run when the message was queued; nothing queued, with its line, when the
// work file cannot be created (or the queue writer queues nothing, see
// queue/queue_writer.h); refused when the body file cannot be read, a line is
// too long or the destination is no host name. What the run says while it
// works (the prompt for typed text, "Send Procsess Now", the warnings, a
// --dry-run's preview) goes to `reporter` as it happens.
Verdict ComposeControlArticle(const RunState& run, const SiteSettings& site, Reporter& reporter);
