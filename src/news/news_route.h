// How a queued message leaves the site: the routes file of tavorin-deliver
// (NETWORK.DEF's `file tavorin.Routes`, or --routes), one line per target
// host, and the server addresses and password files that tavorin-receive
// takes the same way. A line:
//   <host>|*  mail
//   <host>|*  nntps://HOST[:PORT] | nntp://HOST[:PORT]  post|ihave  [auth=FILE] [ca=FILE] [tls=none]
// nntps is TLS from the first byte (port 563); nntp requires STARTTLS (port
// 119) unless the line says tls=none, and credentials never go without TLS.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "news/nntp_client.h"

struct Route {
  bool by_nntp = false;  // false: the sendmail interface
  NntpServer server;
  bool post = true;       // post: a reader connection (MODE READER, AUTHINFO, POST); else ihave
  std::string auth_file;  // INN's passwd.nntp form; empty: no AUTHINFO
  std::string shown;      // "mail", or the URI, post or ihave (and tls=none), for lines and the log
};

struct RouteLine {
  std::size_t number = 0;  // the line's number in the file
  std::string host;  // lower case; "*" for every other
  Route route;
};

struct RouteTable {
  std::vector<RouteLine> lines;
  // The route of a pair for `host`: its own line, else "*", else mail.
  const Route& For(std::string_view host) const;
};

// False with "<file>: line <n>: <why>" for the first bad line.
bool ParseRoutes(std::string_view text, const std::string& file_name, RouteTable* table, std::string* why);

// nntps://HOST[:PORT] (kTls, 563) or nntp://HOST[:PORT] (kStartTls, 119);
// HOST a host name, an IPv4 address or [an IPv6 address].
bool ParseServerUri(std::string_view uri, NntpServer* server, std::string* why);

struct NntpCredentials {
  std::string user, password;  // empty user: none
};

// The line of INN's passwd.nntp text ("host:user:password[:type]", "#"
// comments) whose host is `host` (letter case aside).
bool CredentialsFor(std::string_view passwd, std::string_view host, NntpCredentials* credentials);

// Reads the credentials for `host` from a passwd.nntp file that belongs to
// this user and no one else may read or write, never through a link; false
// with one line in *why (naming the file).
bool ReadNntpCredentials(const std::string& host_path, std::string_view host, NntpCredentials* credentials,
                         std::string* why);
