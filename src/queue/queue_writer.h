// Turns a composed article into one queued mail message: <n>.txt (mail
// header, then the article in news-by-mail form, every line prefixed with N
// and converted to ISO-2022-JP, with Date, Message-Id and Lines added to the
// composer's header and the body streamed from the work file) and its envelope <n>.wrk,
// in <SpoolDir>\mqueue\ or, for the relay queue, <SpoolDir>\rqueue\.
// Runs take turns at the queue lock (queue/queue_turn.h) from drawing the
// number until it is stored; each file is written under a temporary of the
// run's own and linked into place (queue/leftovers.h), so the envelope exists
// only beside a complete text, and a run that fails leaves neither.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_text.h"
#include "config/site_definition.h"
#include "os/directory.h"
#include "run/verdict.h"
#include "voice/reporter.h"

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

// What the composer hands down: everything it knows of the article. The
// work file holds the body alone, line for line as composed.
struct Article {
  // The header lines as composed, in order, each at most 255 bytes (folded
  // lines are lines of their own); the empty line that ends the header is
  // not among them.
  std::vector<std::string> header;
  std::int64_t body_lines = 0;  // the lines of the work file
  BodySources sources;
  ShortText work_file_path;      // its DOS path, for messages
  Directory work_dir;            // the work file directory, as the composer opened it
  std::string work_file_name;    // the work file's name there, where every pass opens it
  // Which file the work file was when it was created: every pass over it
  // refuses a file put in its place. Not known: not checked.
  FileIdentity work_file;
};

// Work of the composer's that must be done in the run's turn at the queue
// (under its lock), for a count of the site's own drawn with the queue
// number: `draw` once the turn is taken, before anything is written (a
// verdict other than run ends the run, nothing queued; it may change the
// composed header lines, keeping their lengths), `store` once the pair is
// queued (never for --dry-run). Either may be empty.
struct TurnWork {
  std::function<Verdict(const Directory& mqueue, std::vector<std::string>& header)> draw;
  std::function<void(const Directory& mqueue)> store;
};

// Where the message goes and in whose name.
struct QueueOrder {
  bool relay = false;      // the relay queue (rqueue) in place of the mail queue
  ShortText destination;   // the host it is for; empty: this site
  ShortText program;       // the program's name: the queue sender's local part
  ShortText operator_name; // the Message-Id's local part (in capitals)
  // Compose and show, queue nothing: the envelope and the article as a reader
  // sees it go to the console, with the number a real run would take now.
  // The preview takes its turn at the queue like a real run, so the number
  // it shows is the one free at that moment; it stores nothing.
  bool dry_run = false;
  TurnWork in_turn;
};

// Queues the article: run once the pair is queued; what fails after that
// (the number not stored, the directory not synced) is a warning for standard
// error, as is each character sent as 〓, and a wait for another run's turn
// is said there: all through `reporter`, which shows a --dry-run's preview too. Nothing queued, with its line, when
// the site has no name or a signature cannot be made; a file failure (exit
// code 5), with the file and the system's reason, when the work file cannot
// be read (or another file is in its place) or a queue file cannot be
// written. An article larger than site.max_article_size as a server stores
// it (base/article_size.h) is refused (ArticleTooLarge) before its text is
// linked into the queue: the count is made while the text is written.
Verdict QueueArticle(const Article& article, const QueueOrder& order, const SiteSettings& site,
                     Reporter& reporter);

// The refusal of an article larger than `limit` bytes: one line, exit 1.
Verdict ArticleTooLarge(std::uint64_t limit);
