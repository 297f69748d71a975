// Turns a work file into one queued mail message: <n>.txt (mail header, then
// the article in news-by-mail form, every line prefixed with N and converted
// to ISO-2022-JP, missing headers and Lines added) and its envelope <n>.wrk,
// in <SpoolDir>\mqueue\ or, for the relay queue, <SpoolDir>\rqueue\.
// Runs take turns at the queue lock (platform/queue_lock.h) from drawing the
// number until it is stored; each file is written under a temporary of the
// run's own and linked into place (queue/leftovers.h), so the envelope exists
// only beside a complete text, and a run that fails leaves neither.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_text.h"
#include "platform/text_file.h"

// Where lines of the work file's body came from, so that a warning about a
// character sent as a substitute names the file (or "standard input") and the
// line the operator wrote. Body lines count from 1 after the header's empty
// line; a line no span covers is named "article body", header lines "article
// header" and the lines of the mail header "mail header", each with its line
// number in that part of the queued message.
struct BodyLineSource {
  std::int64_t first_body_line;
  std::int64_t count;
  std::string source;
  std::int64_t first_source_line;
};
using BodySources = std::vector<BodyLineSource>;

// Adds `count` body lines from `source`; a span that continues the last one
// (the next lines of both) joins it.
void AddBodySource(BodySources& sources, std::int64_t first_body_line, std::int64_t count,
                   std::string_view source, std::int64_t first_source_line);

// Returns false, after its message, when the site has neither host nor domain
// name and nothing could be queued. Once the pair is queued it returns true:
// what fails after that (the number not stored, the directory not synced) is
// a warning on standard error, as is each character sent as 〓. With
// `work_file` (the identity the work file had when it was created) every pass
// refuses a file put in its place as one that cannot be opened (exit code 5,
// nothing queued).
bool QueueArticle(bool relay, const ShortText& work_file_path, const ShortText& destination,
                  const BodySources& sources = {}, const FileIdentity* work_file = nullptr);
