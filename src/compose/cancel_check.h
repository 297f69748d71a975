// A cancel withdraws an article, and only its author may send one: the
// article must carry Newsgroups, Distribution, Message-ID and From, and its
// From address must be the operator's own at this site.
#pragma once

#include "base/short_text.h"
#include "run/run_state.h"
#include "run/verdict.h"

// Run when the cancel is allowed, with TargetNewsgroups, CancelMessageId and
// CancelDistribution filled; otherwise refused with the lines that say why.
Verdict CheckCancelAuthor(RunState& run);

ShortText ExtractMessageId(const ShortText& line);
ShortText ExtractAddress(const ShortText& text);
