/*
 * Finds the end of the mail header, then checks and strips the body line by line. The article
 * grows in a local string and is moved to the caller only after the last line has passed, so a
 * refusal at a late line still leaves *article empty, as it was cleared on entry. Refusals go
 * through Fail, which stores the reason and supplies the false to return.
 */
#include "receive/news_by_mail.h"

namespace {

bool Fail(std::string* why, std::string text) {
  *why = std::move(text);
  return false;
}

// "Name:" with a name of visible ASCII characters.
bool IsHeaderLine(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (char c : line.substr(0, colon)) {
    if (c <= ' ' || c >= 0x7f) return false;
  }
  return true;
}

}  // namespace

bool UnwrapNewsByMail(std::string_view message, std::string* article, std::string* why) {
  article->clear();
  std::size_t at = 0;
  // The mail header: up to and including the first empty line.
  for (;;) {
    std::size_t lf = message.find('\n', at);
    if (lf == std::string_view::npos) return Fail(why, "no empty line ends the mail header");
    std::string_view line = message.substr(at, lf - at);
    at = lf + 1;
    if (line.empty() || line == "\r") break;
  }
  std::string_view body = message.substr(at);
  // A transport may end the message with empty lines of its own.
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
  if (body.empty()) return Fail(why, "the message body is empty");

  std::string out;
  out.reserve(body.size());
  std::size_t line_number = 0;
  // The body no longer ends in LF here, so the last line takes body.size() as its end and pos
  // steps one past it, which stops the loop: for "Na: b" pos goes from 0 to 6.
  for (std::size_t pos = 0; pos <= body.size();) {
    std::size_t lf = body.find('\n', pos);
    if (lf == std::string_view::npos) lf = body.size();
    std::string_view line = body.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_number;
    // An empty article line travels as a lone "N"; a line with nothing at all between body lines
    // therefore refuses the message.
    if (line.empty() || line.front() != 'N') {
      return Fail(why, "body line " + std::to_string(line_number) + " does not start with N");
    }
    if (line_number == 1 && !IsHeaderLine(line.substr(1))) {
      return Fail(why, "the article does not start with a header line");
    }
    out.append(line.substr(1));
    out += '\n';
    pos = lf + 1;
  }
  *article = std::move(out);
  return true;
}
