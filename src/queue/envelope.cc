/*
 * Turns a queued message's sender and recipient into envelope lines and reads such lines back,
 * refusing anything that breaks one shared address rule. ParseEnvelope splits the bytes into
 * views, checks the line count for the queue kind, then passes both addresses through
 * IsPlainAddress, which leaves the domain to IsHostName. FirstUnsendableName applies the same two
 * checks to the names before a message is composed. EnvelopeLines checks nothing itself, and its
 * line order must stay in step with ParseEnvelope.
 */
#include "queue/envelope.h"

#include <cstring>
#include <optional>
#include <vector>

#include "base/ascii_case.h"
#include "base/header_field.h"
#include "base/header_line.h"
#include "base/line_ends.h"

namespace {

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }


// The views point into the caller's bytes, so those must outlive the result.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  // The Ctrl-Z goes first: left in place after the last line end, it would count as one more,
  // non-empty line and spoil the line count.
  if (!bytes.empty() && bytes.back() == '\x1a') bytes.remove_suffix(1);
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < bytes.size();) lines.push_back(NextLine(bytes, &at));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Leaves *value untouched when the line is not that field.
bool FieldOf(std::string_view line, std::string_view name, std::string_view* value) {
  const std::optional<std::string_view> found = FieldValue(line, name);
  if (found) *value = *found;
  return found.has_value();
}

// A value quoted in a reason: control and 8-bit bytes shown as "?", cut at 80.
std::string Shown(std::string_view value) {
  std::string shown = "\"";
  for (char c : value.substr(0, 80)) shown += (c >= 0x20 && c < 0x7f) ? c : '?';
  return shown + (value.size() > 80 ? "...\"" : "\"");
}

// Returns false in every case, so a caller can set the reason and refuse in one statement.
bool Fail(std::string* why, std::string text) {
  *why = std::move(text);
  return false;
}

}  // namespace

bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t label = 0;
  // Runs one step past the end so that the last label gets the same check as those before a dot.
  // "a." is refused at i = 2, where the label length is 0 again.
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      // The test for label == 0 must stay first: it keeps host[i - 1] from being read at i = 0
      // when the host starts with a dot.
      if (label == 0 || label > 63 || host[i - 1] == '-') return false;
      label = 0;
      continue;
    }
    char c = host[i];
    if (!IsAlnum(c) && c != '-') return false;
    if (label == 0 && c == '-') return false;
    ++label;
  }
  return true;
}

bool IsPlainAddress(std::string_view address) {
  std::size_t at = address.find('@');
  if (at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos) return false;
  std::string_view local = address.substr(0, at);
  if (local.empty() || local.size() > 64 || local.front() == '-' || local.front() == '.' ||
      local.back() == '.' || local.find("..") != std::string_view::npos) {
    return false;
  }
  for (char c : local) {
    if (!IsAddressByte(static_cast<unsigned char>(c), true)) return false;
  }
  return IsHostName(address.substr(at + 1));
}

std::vector<std::string> EnvelopeLines(QueueKind kind, std::string_view target, std::string_view sender,
                                       std::string_view recipient) {
  // A relay envelope has no place for the target, which is ignored here.
  if (kind == QueueKind::kRelay) return {"From: " + std::string(sender), "To: " + std::string(recipient)};
  return {std::string(target), std::string(sender), std::string(recipient)};
}

bool ParseEnvelope(QueueKind kind, std::string_view bytes, Envelope* envelope, std::string* why) {
  std::vector<std::string_view> lines = SplitLines(bytes);
  const std::size_t expected = kind == QueueKind::kMail ? 3 : 2;
  if (lines.size() != expected) {
    return Fail(why, std::to_string(expected) + " envelope lines expected, found " + std::to_string(lines.size()));
  }
  std::string_view sender, recipient;
  if (kind == QueueKind::kMail) {
    if (!IsHostName(lines[0])) return Fail(why, "the target host " + Shown(lines[0]) + " is not a host name");
    sender = lines[1];
    recipient = lines[2];
  } else {
    if (!FieldOf(lines[0], "From", &sender)) return Fail(why, "the first envelope line is not a From: line");
    if (!FieldOf(lines[1], "To", &recipient)) return Fail(why, "the second envelope line is not a To: line");
  }
  if (!IsPlainAddress(sender)) return Fail(why, "the sender " + Shown(sender) + " is not a plain address");
  if (!IsPlainAddress(recipient)) {
    return Fail(why, "the recipient " + Shown(recipient) + " is not a plain address");
  }
  // Written only after both addresses passed, so a refusal leaves the caller's envelope as it was.
  // The strings are copies and do not depend on the bytes.
  envelope->sender = sender;
  envelope->recipient = recipient;
  return true;
}

UnsendableName FirstUnsendableName(bool to_other_site, std::string_view destination, std::string_view site,
                                   std::string_view news_user, std::string_view program, std::size_t longest_domain) {
  const std::string user(news_user);
  // The destination lands in the To line and the envelope: a host it cannot
  // name whole (an alias value with a space, a "<", nothing after its "@",
  // or too long for the line) would send the message somewhere else.
  if (to_other_site && (destination.empty() || FirstNonAddressByte(destination, false) >= 0 ||
                        destination.size() > longest_domain || !IsHostName(destination) ||
                        !IsPlainAddress(user + "@" + std::string(destination)))) {
    return UnsendableName::kDestination;
  }
  // Comes after the destination check, so a bad destination is still reported for a site without a
  // name, while the program's name is not looked at.
  if (site == ".") return UnsendableName::kNone;
  // The news user is joined to the site only when the message stays here, since only then is the
  // site the recipient's domain.
  if (!IsHostName(site) || (!to_other_site && !IsPlainAddress(user + "@" + std::string(site)))) {
    return UnsendableName::kSite;
  }
  if (!IsPlainAddress(std::string(program) + "@" + std::string(site))) return UnsendableName::kProgram;
  return UnsendableName::kNone;
}
