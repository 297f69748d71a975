/*
 * Takes a news article out of a mail message whose body lines each carry an N in front. Take gets
 * the lines in order, passes over the mail header up to its first empty line and hands back each
 * article line without the N; Finish, called after the last line, decides whether the whole will
 * do. The first refusal is final and keeps its reason. UnwrapNewsByMail runs both over a message
 * held in memory.
 */
#include "news/news_by_mail.h"

#include "base/ascii_case.h"
#include "base/line_ends.h"

namespace {

// "Name:" with a name of visible ASCII characters.
bool IsHeaderLine(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (char c : line.substr(0, colon)) {
    // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above
    // 0x7f.
    if (c <= ' ' || c >= 0x7f) return false;
  }
  return true;
}

bool IsMessageIdLine(std::string_view line) {
  constexpr std::string_view kName = "Message-ID:";
  return line.size() >= kName.size() && EqualIgnoringAsciiCase(line.substr(0, kName.size()), kName);
}

}  // namespace

bool NewsByMailUnwrapper::Refuse(std::string why) {
  refused_ = true;
  why_ = std::move(why);
  return false;
}

// True with no article line means that the line was accepted but yields nothing. The line handed
// back is a view into the caller's text.
bool NewsByMailUnwrapper::Take(std::string_view line, std::optional<std::string_view>* article_line) {
  article_line->reset();
  if (refused_) return false;
  if (in_mail_header_) {
    if (line.empty()) in_mail_header_ = false;
    return true;
  }
  ++body_line_;
  if (line.empty()) {
    // An empty line is only remembered, since empty lines at the end are accepted; a later line
    // with text turns it into a refusal that names the empty one.
    if (first_empty_line_ == 0) first_empty_line_ = body_line_;
    return true;
  }
  // Built only for a refusal: the unwrapper runs once per line of a message.
  auto at = [this] { return "body line " + std::to_string(body_line_); };
  if (first_empty_line_ != 0) return Refuse("body line " + std::to_string(first_empty_line_) + " does not start with N");
  if (line.front() != 'N') return Refuse(at() + " does not start with N");
  line.remove_prefix(1);
  if (body_line_ == 1 && !IsHeaderLine(line)) return Refuse("the article does not start with a header line");
  if (line.find('\0') != std::string_view::npos) return Refuse(at() + " holds a NUL byte");
  if (line.find('\r') != std::string_view::npos) return Refuse(at() + " holds a carriage return without a line feed");
  if (in_article_header_) {
    // A lone N is the article's empty line, so Message-ID lines quoted after it are not counted.
    if (line.empty()) in_article_header_ = false;
    if (IsMessageIdLine(line) && ++message_ids_ == 2) return Refuse("the article has two Message-ID lines");
  }
  // The 2 makes even an empty article line count, so the size stays 0 only when no line was
  // accepted.
  stored_size_ += line.size() + 2;
  *article_line = line;
  return true;
}

bool NewsByMailUnwrapper::Finish() {
  if (refused_) return false;
  if (in_mail_header_) return Refuse("no empty line ends the mail header");
  if (stored_size_ == 0) return Refuse("the message body is empty");
  return true;
}

// The article is filled only on success, and the reason is set only on failure.
bool UnwrapNewsByMail(std::string_view message, std::string* article, std::string* why) {
  article->clear();
  NewsByMailUnwrapper unwrapper;
  std::string out;
  std::size_t at = 0;
  std::optional<std::string_view> line;
  while (at < message.size()) {
    // Leaving the loop is enough, because Finish fails after a refusal.
    if (!unwrapper.Take(NextLine(message, &at), &line)) break;
    if (line) {
      out.append(*line);
      out += '\n';
    }
  }
  if (!unwrapper.Finish()) {
    *why = unwrapper.why();
    return false;
  }
  *article = std::move(out);
  return true;
}
