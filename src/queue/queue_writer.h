// Turns a work file into one queued mail message: <n>.txt (mail header, then
// the article in news-by-mail form, every line prefixed with N and converted
// to ISO-2022-JP, missing headers and Lines added) and its envelope <n>.wrk,
// in <SpoolDir>\mqueue\ or, for the relay queue, <SpoolDir>\rqueue\.
// Runs take turns at the queue lock (platform/queue_lock.h) from drawing the
// number until it is stored; each file is written under a temporary of the
// run's own and linked into place (queue/leftovers.h), so the envelope exists
// only beside a complete text, and a run that fails leaves neither.
#pragma once

#include "base/short_text.h"
#include "platform/text_file.h"

// Returns false, after its message, when the site has neither host nor domain
// name and nothing could be queued. Once the pair is queued it returns true:
// what fails after that (the number not stored, the directory not synced) is
// a warning on standard error. With `work_file` (the identity the work file
// had when it was created) every pass refuses a file put in its place as one
// that cannot be opened (exit code 5, nothing queued).
bool QueueArticle(bool relay, const ShortText& work_file_path, const ShortText& destination,
                  const FileIdentity* work_file = nullptr);
