/*
 * Takes one article through a single NNTP connection, and reads plain text for what that needs:
 * the Message-ID from the article, the server's address and size limit from inn.conf. FeedByIhave
 * runs greeting, optional login, offer and quit in that order, and an early failure comes back as
 * an Offer just as the final answer does. The parsers share no state; each walks its text with a
 * cursor that NextLine moves.
 */
#include "receive/nntp_feed.h"

#include "base/ascii_case.h"

#include "base/article_size.h"
#include "base/line_ends.h"

namespace {

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  // Adds 32 to ASCII capitals alone, 'M' (77) becoming 'm' (109), so the locale plays no part.
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// Blanks at both ends, and a CR the line kept among the last ones.
std::string_view Trim(std::string_view s) {
  s = TrimmedBlanks(s);
  while (s.ends_with('\r')) s = TrimmedBlanks(s.substr(0, s.size() - 1));
  return s;
}

}  // namespace

Offer FeedByIhave(const NntpServer& server, const NntpCredentials& credentials, std::string_view article,
                  std::string_view message_id, int seconds) {
  NntpClient client(seconds);
  const NntpReply greeting = client.Open(server);
  // 201 forbids posting, but IHAVE is a separate right, so the offer is still made.
  if (greeting.broken || (greeting.code != 200 && greeting.code != 201)) {
    return JudgeReply(greeting, "as a greeting", {});
  }
  if (!credentials.user.empty()) {
    const NntpReply authenticated = client.Authenticate(credentials.user, credentials.password);
    if (authenticated.code != 281) {
      Offer refused = JudgeReply(authenticated, "to AUTHINFO", {});
      // A refused login is kNoPermission whatever its code; a broken connection says nothing about
      // the credentials and keeps JudgeReply's verdict.
      if (!authenticated.broken) refused.verdict = OfferVerdict::kNoPermission;
      return refused;
    }
  }
  Offer offer = OfferByIhave(client, message_id, [article](NntpClient& c, std::string* why) {
    std::size_t at = 0;
    while (at < article.size()) {
      if (!c.SendArticleLine(NextLine(article, &at), why)) return false;
    }
    return true;
  });
  client.Quit();
  return offer;
}

std::string ArticleMessageId(std::string_view article) {
  std::size_t at = 0;
  while (at < article.size()) {
    const std::string_view line = NextLine(article, &at);
    if (line.empty()) break;  // the header is over
    if (StartsWithNoCase(line, "Message-ID:")) {
      std::string_view id = Trim(line.substr(11));
      // One token "<...>", nothing a command line could be fooled by.
      if (id.size() < 3 || id.front() != '<' || id.back() != '>') return {};
      // Bytes 0x21 to 0x7e pass; "<a b@c>" fails on its blank and gives an empty string, as a
      // missing header does.
      for (char c : id) {
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f) return {};
      }
      return std::string(id);
    }
  }
  return {};
}

namespace {

// The value of inn.conf's `name`, without quotes; empty when not set.
std::string InnConfValue(std::string_view inn_conf, std::string_view name) {
  std::string found;
  std::size_t at = 0;
  while (at < inn_conf.size()) {
    const std::string_view line = Trim(NextLine(inn_conf, &at));
    std::size_t colon = line.find(':');
    if (line.empty() || line.front() == '#' || colon == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, colon));
    std::string_view value = Trim(line.substr(colon + 1));
    // The size test keeps a lone quote from counting as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // The last non-empty setting wins: "port: 1" then "port: 2" gives 2, and a later bare "port:"
    // changes nothing.
    if (key == name && !value.empty()) found = value;
  }
  return found;
}

}  // namespace

std::uint64_t InnArticleLimitFrom(std::string_view inn_conf) {
  const std::string value = InnConfValue(inn_conf, "maxartsize");
  // Fifteen digits stay below 10^15, so stoull cannot overflow; "1e6" fails on its letter.
  if (value.empty() || value.size() > 15 || value.find_first_not_of("0123456789") != std::string::npos) {
    return kDefaultArticleSizeLimit;
  }
  const std::uint64_t limit = std::stoull(value);
  return limit == 0 ? kDefaultArticleSizeLimit : limit;
}

void InnServerFrom(std::string_view inn_conf, std::string* host, std::string* port) {
  *host = InnConfValue(inn_conf, "server");
  *port = InnConfValue(inn_conf, "port");
  if (host->empty()) *host = "localhost";
  if (port->empty()) *port = "119";
}
