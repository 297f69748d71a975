// A cancel withdraws an article, and only its author may send one: the
// article's header block must carry Newsgroups, Distribution, Message-ID and
// one From, and that From address must be the operator's own at this site.
#pragma once

#include <string>
#include <string_view>

#include "base/short_text.h"
#include "config/site_definition.h"
#include "run/run_state.h"
#include "run/verdict.h"
#include "voice/reporter.h"

// Run when the cancel is allowed, with TargetNewsgroups, CancelMessageId,
// CancelDistribution and, when the site has a cancel secret, CancelKeys
// filled; otherwise refused with the lines that say why. With a cancel
// secret, a target whose Cancel-Lock none of the keys opens is refused
// (unless ForceCancel), and one without a Cancel-Lock is warned about; a
// secret file that cannot be used queues nothing. The warnings (and those of
// reading the article as the operator's text) go to `reporter`.
Verdict CheckCancelAuthor(RunState& run, const SiteSettings& site, Reporter& reporter);

ShortText ExtractMessageId(const ShortText& line);

// The longest message ID a server takes (NNTP's limit), brackets included.
inline constexpr std::size_t kLongestMessageId = 250;
// Why `id` is no message ID a server takes ("<", printable ASCII other than
// "<" and ">" with an "@" between two parts, ">"; at most kLongestMessageId
// bytes), or empty text.
std::string MessageIdFault(std::string_view id);

// Whether `address` is user@site: the local part byte for byte, the domain
// ignoring ASCII letter case.
bool IsOwnAddress(std::string_view address, std::string_view user, std::string_view site);

// The one address a From value names, as a reader of the header finds it:
// comments (nested, with "\" escapes) and quoted strings are no part of it,
// the address is the text inside "<" ">" or else the one word left. Empty
// when the value names no address or more than one (a "," or ";", a second
// "<", two words outside brackets, an unclosed comment or quote), so such an
// article never counts as the operator's.
std::string AuthorAddress(std::string_view from_value);
