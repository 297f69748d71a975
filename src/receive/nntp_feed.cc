/*
 * Offers one article in lock step: greeting, IHAVE, the server's 335, the text, the final reply. A
 * reply that ends the exchange is classed by its three-digit code, while a failed connection, send
 * or read gives a try-later outcome whose text is the cause. The other public functions work on
 * strings alone and supply the message id, the text to send and the server's address.
 */
#include "receive/nntp_feed.h"

#include "base/line_ends.h"
#include "platform/tcp_stream.h"

namespace {

constexpr std::size_t kReplyLimit = 2048;

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Gives 0 for anything but three digits that end the line or are followed by a space, so "2355 x"
// is not taken for 235.
int Code(const std::string& reply) {
  if (reply.size() < 3) return 0;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    if (reply[i] < '0' || reply[i] > '9') return 0;
    code = code * 10 + (reply[i] - '0');
  }
  return reply.size() == 3 || reply[3] == ' ' ? code : 0;
}

// A code without a branch of its own, 0 included, means try later, so an unexpected answer never
// counts as taken or as a final refusal. 480 is named beside the 5xx codes because it asks for
// authentication, which a retry would not supply.
FeedOutcome Judge(const std::string& reply) {
  FeedOutcome out;
  out.reply = reply;
  const int code = Code(reply);
  if (code == 235) out.verdict = FeedOutcome::kTaken;
  else if (code == 435) out.verdict = FeedOutcome::kHadIt;
  else if (code == 437) out.verdict = FeedOutcome::kRefused;
  else if (code >= 500 || code == 480) out.verdict = FeedOutcome::kNoPermission;
  else out.verdict = FeedOutcome::kTryLater;
  if (code == 0) out.reply = "an answer that is no NNTP reply: " + reply.substr(0, 200);
  return out;
}

// The verdict is left at its default, kTryLater.
FeedOutcome Broken(const std::string& why) {
  FeedOutcome out;
  out.reply = why;
  return out;
}

}  // namespace

// The message id goes into the command line as it is, so it must be one token without blanks or
// line ends, which is what ArticleMessageId returns when it is not empty.
FeedOutcome FeedByIhave(const std::string& host, const std::string& port, std::string_view article,
                        std::string_view message_id, int seconds) {
  TcpStream stream(seconds);
  std::string why, reply;
  if (!stream.Connect(host, port, &why)) return Broken("cannot connect to " + host + " port " + port + ": " + why);
  if (!stream.ReadLine(kReplyLimit, &reply, &why)) return Broken("no greeting from the news server: " + why);
  // A greeting of 400 is judged as try later and one of 502 as no permission; no IHAVE is sent in
  // either case.
  if (Code(reply) != 200 && Code(reply) != 201) return Judge(reply);
  if (!stream.Send("IHAVE " + std::string(message_id) + "\r\n", &why) ||
      !stream.ReadLine(kReplyLimit, &reply, &why)) {
    return Broken("the IHAVE exchange broke off: " + why);
  }
  // Only 335 asks for the text. After another code, such as 435, the article is not sent and that
  // reply is the outcome.
  if (Code(reply) != 335) return Judge(reply);
  if (!stream.Send(NntpText(article), &why) || !stream.ReadLine(kReplyLimit, &reply, &why)) {
    return Broken("the article's transfer broke off: " + why);
  }
  // The outcome is fixed before QUIT, so a connection that fails during the farewell cannot change
  // what the server said about the article.
  FeedOutcome out = Judge(reply);
  std::string ignored;
  if (stream.Send("QUIT\r\n", &why)) stream.ReadLine(kReplyLimit, &ignored, &why);
  return out;
}

// The first Message-ID line decides: if its value is unusable the result is empty and no later
// line is tried.
std::string ArticleMessageId(std::string_view article) {
  std::size_t at = 0;
  while (at < article.size()) {
    const std::string_view line = NextLine(article, &at);
    if (line.empty()) break;  // the header is over
    if (StartsWithNoCase(line, "Message-ID:")) {
      std::string_view id = Trim(line.substr(11));
      // One token "<...>", nothing a command line could be fooled by.
      if (id.size() < 3 || id.front() != '<' || id.back() != '>') return {};
      for (char c : id) {
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f) return {};
      }
      return std::string(id);
    }
  }
  return {};
}

std::string NntpText(std::string_view article) {
  std::string out;
  // Room for the added CRs and dots is an estimate, 4108 bytes for an article of 4000; with very
  // short lines the string simply grows further.
  out.reserve(article.size() + article.size() / 40 + 8);
  std::size_t at = 0;
  while (at < article.size()) {
    const std::string_view line = NextLine(article, &at);
    // Without the extra dot, a body line "." would end the article early and the server would read
    // the rest as commands.
    if (line.starts_with('.')) out += '.';
    out += line;
    out += "\r\n";
  }
  out += ".\r\n";
  return out;
}

// Both defaults are set first and a key with an empty value is skipped, so the results are not
// empty unless the value is an empty pair of quotes that is likewise passed over. When a key is
// repeated, the last usable line wins.
void InnServerFrom(std::string_view inn_conf, std::string* host, std::string* port) {
  *host = "localhost";
  *port = "119";
  std::size_t at = 0;
  while (at < inn_conf.size()) {
    const std::string_view line = Trim(NextLine(inn_conf, &at));
    // The split is at the first colon, so "server: ::1" keeps "::1" whole as its value.
    std::size_t colon = line.find(':');
    if (line.empty() || line.front() == '#' || colon == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, colon));
    std::string_view value = Trim(line.substr(colon + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.empty()) continue;
    if (key == "server") *host = value;
    if (key == "port") *port = value;
  }
}
