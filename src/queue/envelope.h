// The envelope <n>.wrk of a queued message: who sends it and to whom, written
// by tavorin and read by tavorin-deliver, and the one rule for the host names
// and addresses in it. The mail queue's envelope has three lines (the target
// host, the sender, the recipient), the relay queue's two ("From: " sender,
// "To: " recipient).
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class QueueKind { kMail, kRelay };

struct Envelope {
  std::string sender, recipient;
};

// The lines of the envelope, without their line ends.
std::vector<std::string> EnvelopeLines(QueueKind kind, std::string_view target, std::string_view sender,
                                       std::string_view recipient);

// False with the reason, a phrase for the operator, when the bytes are not
// such an envelope or an address in it is not one that can be handed to
// sendmail as an argument. Lines end with CR LF or LF; a last line without
// its end, empty lines after the last one and a final Ctrl-Z are accepted.
bool ParseEnvelope(QueueKind kind, std::string_view bytes, Envelope* envelope, std::string* why);

// A host name: dot-separated labels of 1 to 63 letters, digits and hyphens,
// no hyphen first or last in a label, at most 253 bytes, no final dot.
// local@domain in plain ASCII: a local part of atext characters and inner
// dots, a domain of letters, digits and hyphens in dot-separated labels.
// Nothing that could be taken for an option, a second address or a comment.
bool IsPlainAddress(std::string_view address);
bool IsHostName(std::string_view host);

// Which name of those a queued message's envelope and mail header are made of
// breaks the one rule above, checked in one place before anything is
// composed: the host the message is for (`destination`; empty when it is for
// this site), with the news user as its recipient and at most `longest_domain`
// bytes; this site's name, the sender's domain (and the recipient's for a
// message to the site itself); the program's name, the sender's local part.
// A site without a name (".") is left to the queue writer's own refusal.
enum class UnsendableName { kNone, kDestination, kSite, kProgram };
UnsendableName FirstUnsendableName(bool to_other_site, std::string_view destination, std::string_view site,
                                   std::string_view news_user, std::string_view program, std::size_t longest_domain);
