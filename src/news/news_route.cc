/*
 * Reads the routes text into a table, picks the route for a host, and looks up the login for a
 * news server. ParseRoutes cuts a line into words and hands the URI to ParseServerUri, putting the
 * file name and line number before any reason it gets back. For then answers from the filled
 * table. Credentials take a separate path: ReadNntpCredentials loads the password file into a
 * buffer and lets CredentialsFor search that text. Letter case in host names is ignored on both
 * paths.
 */
#include "news/news_route.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>

#include "base/ascii_case.h"
#include "base/line_ends.h"
#include "os/secret_file.h"
#include "queue/envelope.h"

namespace {

constexpr std::size_t kPasswdLimit = 64 * 1024;

// The words are views into `line`, so the text behind it must outlive them. A run of blanks counts
// as one gap: " a \tb " gives "a" and "b", and a line of blanks gives an empty vector.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The copy into a string gives inet_pton the NUL-terminated text it needs; 16 bytes hold the
// longer of the two results, an IPv6 address.
bool IsAddress(std::string_view text, int family) {
  unsigned char buf[16];
  return inet_pton(family, std::string(text).c_str(), buf) == 1;
}

}  // namespace

// Two passes, so a "*" line standing above a host's own line does not hide it; of two lines for
// one host the first wins. The reference points into `lines` (or to the static mail route), so it
// must not be used after the table is parsed again or destroyed.
const Route& RouteTable::For(std::string_view host) const {
  static const Route kMail = [] {
    Route r;
    r.shown = "mail";
    return r;
  }();
  const std::string wanted = AsciiLowered(host);
  for (const RouteLine& line : lines) {
    if (line.host == wanted) return line.route;
  }
  for (const RouteLine& line : lines) {
    if (line.host == "*") return line.route;
  }
  return kMail;
}

// Security and the default port are written before the host is checked, so after false *server may
// be half changed and must not be used.
bool ParseServerUri(std::string_view uri, NntpServer* server, std::string* why) {
  std::string_view rest;
  if (uri.starts_with("nntps://")) {
    server->security = NntpSecurity::kTls;
    server->port = "563";
    rest = uri.substr(8);
  } else if (uri.starts_with("nntp://")) {
    server->security = NntpSecurity::kStartTls;
    server->port = "119";
    rest = uri.substr(7);
  } else {
    *why = "not nntps://HOST[:PORT] or nntp://HOST[:PORT]: " + std::string(uri);
    return false;
  }
  if (rest.ends_with('/')) rest.remove_suffix(1);
  std::string_view host = rest, port;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      *why = "an IPv6 address without its ]: " + std::string(uri);
      return false;
    }
    // In "[::1]:1119" the bracket closes at 4: three characters from 1 give "::1", the colon is at
    // 5 and the port starts at 6.
    host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') {
        *why = "bad URI: " + std::string(uri);
        return false;
      }
      port = rest.substr(close + 2);
    }
    if (!IsAddress(host, AF_INET6)) {
      *why = "not an IPv6 address: " + std::string(host);
      return false;
    }
  } else {
    const std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
    }
    if (!IsHostName(host) && !IsAddress(host, AF_INET)) {
      *why = "not a host name: " + std::string(host);
      return false;
    }
  }
  if (!port.empty() || rest.find(':') != std::string_view::npos) {
    // The order matters: with at most five digits and nothing but digits, std::stoi can neither
    // throw nor overflow, and 99999 still fails the range test.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(port)) < 1 || std::stoi(std::string(port)) > 65535) {
      *why = "not a port: " + std::string(port);
      return false;
    }
    server->port = std::string(port);
  }
  server->host = std::string(host);
  return true;
}

// The table is emptied first. After false it still holds the good lines above the bad one, so a
// caller must not route by it.
bool ParseRoutes(std::string_view text, const std::string& file_name, RouteTable* table, std::string* why) {
  table->lines.clear();
  std::size_t at = 0;
  for (std::size_t number = 1; at < text.size(); ++number) {
    std::string_view line = NextLine(text, &at);
    const std::size_t hash = line.find('#');
    // A "#" starts a comment even inside a word, so a file name given with auth= or ca= cannot
    // hold one.
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    // Returns false so that a refusal is one statement: it fills *why and ends the parse.
    auto bad = [&](const std::string& what) {
      *why = file_name + ": line " + std::to_string(number) + ": " + what;
      return false;
    };
    RouteLine entry;
    entry.number = number;
    if (words[0] != "*" && !IsHostName(words[0])) return bad("not a host name or *: " + std::string(words[0]));
    entry.host = AsciiLowered(words[0]);
    if (words.size() < 2) return bad("no route after the host");
    Route& route = entry.route;
    if (words[1] == "mail") {
      if (words.size() > 2) return bad("a mail route takes no words: " + std::string(words[2]));
      route.shown = "mail";
      table->lines.push_back(std::move(entry));
      continue;
    }
    std::string uri_why;
    if (!ParseServerUri(words[1], &route.server, &uri_why)) return bad(uri_why);
    route.by_nntp = true;
    bool kind_given = false, plain = false;
    std::string shown(words[1]);
    for (std::size_t i = 2; i < words.size(); ++i) {
      const std::string_view word = words[i];
      if (word == "post" || word == "ihave") {
        if (kind_given) return bad("post or ihave twice");
        kind_given = true;
        route.post = word == "post";
      } else if (word.starts_with("auth=") && word.size() > 5) {
        // The size test sends a bare "auth=" on to the unknown-word refusal instead of taking it
        // as no file. When auth= is given twice, the last one holds.
        route.auth_file = std::string(word.substr(5));
      } else if (word.starts_with("ca=") && word.size() > 3) {
        route.server.ca_file = std::string(word.substr(3));
      } else if (word == "tls=none") {
        plain = true;
      } else {
        return bad("unknown word: " + std::string(word));
      }
    }
    if (!kind_given) return bad("post or ihave is missing");
    // Judged after the loop, since tls=none and auth= may come in either order. At this point
    // security is still what the URI's scheme set.
    if (plain) {
      if (route.server.security == NntpSecurity::kTls) return bad("tls=none on an nntps route");
      if (!route.auth_file.empty()) return bad("auth= with tls=none: credentials are never sent without TLS");
      route.server.security = NntpSecurity::kPlain;
    }
    // The names of the password and CA files are left out of the shown text.
    route.shown = shown + (route.post ? " post" : " ihave") + (plain ? " tls=none" : "");
    table->lines.push_back(std::move(entry));
  }
  return true;
}

// The first line with this host decides, even if its user is empty: that gives false without
// looking further. Lines with fewer than two colons are skipped.
bool CredentialsFor(std::string_view passwd, std::string_view host, NntpCredentials* credentials) {
  std::size_t at = 0;
  while (at < passwd.size()) {
    const std::string_view line = NextLine(passwd, &at);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    if (!EqualIgnoringAsciiCase(line.substr(0, first), host)) continue;
    std::string_view password = line.substr(second + 1);
    const std::size_t third = password.find(':');
    if (third != std::string_view::npos) password = password.substr(0, third);
    // For "news.example:maint:secret" the colons are at 12 and 18, so the user is the 5 characters
    // from 13.
    credentials->user = std::string(line.substr(first + 1, second - first - 1));
    credentials->password = std::string(password);
    return !credentials->user.empty();
  }
  return false;
}

bool ReadNntpCredentials(const std::string& host_path, std::string_view host, NntpCredentials* credentials,
                         std::string* why) {
  std::string buffer(kPasswdLimit, '\0');
  const SecretFileResult read =
      ReadSecretHostFile(host_path, reinterpret_cast<unsigned char*>(buffer.data()), buffer.size());
  switch (read.outcome) {
    case SecretFileOutcome::kRead:
      break;
    case SecretFileOutcome::kCannotOpen:
    case SecretFileOutcome::kReadFailed:
      *why = host_path + ": " + std::strerror(read.err);
      return false;
    case SecretFileOutcome::kLink:
      *why = host_path + " is a symbolic link; a password file is read only as a file of its own";
      return false;
    case SecretFileOutcome::kNotRegular:
      *why = host_path + " is not a regular file";
      return false;
    case SecretFileOutcome::kSecondLink:
      *why = host_path + " has another name (a hard link); a password file is kept as one file";
      return false;
    case SecretFileOutcome::kNotOwner:
      *why = host_path + " belongs to uid " + std::to_string(read.owner) + ", not to the user this program runs as";
      return false;
    case SecretFileOutcome::kOpenToOthers:
      *why = host_path + " may be read or written by others; run: chmod 600 " + host_path;
      return false;
    case SecretFileOutcome::kTooLarge:
      *why = host_path + " is larger than " + std::to_string(kPasswdLimit) + " bytes";
      return false;
  }
  // The view ends at read.length, since the rest of the buffer is still the NUL filling.
  const bool found = CredentialsFor(std::string_view(buffer.data(), read.length), host, credentials);
  // Must stay after the search: CredentialsFor has copied user and password into strings of their
  // own, which this does not touch.
  std::fill(buffer.begin(), buffer.end(), '\0');
  if (!found) *why = host_path + " has no line for " + std::string(host);
  return found;
}
