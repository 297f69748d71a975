// Composes the control article: its header lines in memory, its body into
// this run's own work file (work_file.h); hands both to the queue writer as
// one Article for its destination and deletes the work file.
#pragma once

#include "config/alias_file.h"
#include "config/site_definition.h"
#include "jtext/sjis_to_jis.h"
#include "dos/text_writer.h"
#include "queue/queue_writer.h"
#include "run/run_state.h"
#include "run/verdict.h"
#include "voice/reporter.h"

// The article on its way through the run's steps, which hand it on.
struct ComposedArticle {
  Article article;  // the header lines, the body's lines and their sources, the work file
  QueueOrder order;
  TextWriter work;  // the work file while the body is written
  JisSubstitutions organization_substitutes, full_name_substitutes;  // said when the header goes out
  ReadingNotice destination_notice;  // the alias file's, said once the run is under way
};

// The steps of a run, in order; each returns run, or the verdict that ends
// it. What the run says while it works (the prompt for typed text, "Send
// Procsess Now", the warnings, a --dry-run's preview) goes to `reporter` as it
// happens.
//
// Everything that can be refused without the body, before the first prompt:
// the destination (VELK.RC), the site's and the program's names the queue's
// addresses are made of, the work file (nothing queued when it cannot be
// created), ORGAN and the header lines.
Verdict PrepareArticle(const RunState& run, const SiteSettings& site, Reporter& reporter, ComposedArticle& composed);
// The body into the work file; refused when the body file cannot be read, a
// line is too long or holds a control byte, text follows a Ctrl-Z, or the
// article is larger than the site's limit.
Verdict WriteBody(const RunState& run, const SiteSettings& site, Reporter& reporter, ComposedArticle& composed);
// "Send Procsess Now", and the article to the queue writer (queue/queue_writer.h).
Verdict QueueComposed(const RunState& run, const SiteSettings& site, Reporter& reporter, ComposedArticle& composed);
// The work file is deleted (a failure is a warning: the message is queued).
void RemoveWorkFile(const RunState& run, ComposedArticle& composed, Reporter& reporter);
