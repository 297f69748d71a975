/*
 * Checks the routes parser, the route lookup and the password file reader against exact values and
 * exact refusal texts, so rewording a message breaks these tests. The parser and the credential
 * search run on literal text; the file reader needs real files and gets a temporary directory of
 * its own.
 */
#include "news/news_route.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

// One text covers the three security modes, the default ports, an explicit port, a trailing
// comment and an empty line, with the "*" line last.
TEST(NewsRouteTest, ALineGivesItsHostsRoute) {
  RouteTable table;
  std::string why;
  ASSERT_TRUE(ParseRoutes("# routes\n"
                          "peer.example  nntps://news.example.org post auth=/etc/p ca=/etc/ca.pem  # own server\n"
                          "feed.example  nntp://[::1]:1119 ihave tls=none\n"
                          "Starttls.Example nntp://10.0.0.1 post\n"
                          "\n"
                          "*  mail\n",
                          "routes", &table, &why))
      << why;
  // Asked in other letter case than the file's; the "Starttls.Example" line below tests the
  // opposite, capitals in the file and none in the question.
  const Route& own = table.For("PEER.example");
  EXPECT_TRUE(own.by_nntp);
  EXPECT_TRUE(own.post);
  EXPECT_EQ(own.server.host, "news.example.org");
  EXPECT_EQ(own.server.port, "563");
  EXPECT_EQ(own.server.security, NntpSecurity::kTls);
  EXPECT_EQ(own.server.ca_file, "/etc/ca.pem");
  EXPECT_EQ(own.auth_file, "/etc/p");
  EXPECT_EQ(own.shown, "nntps://news.example.org post");
  EXPECT_EQ(table.For("feed.example").shown, "nntp://[::1]:1119 ihave tls=none");
  const Route& feed = table.For("feed.example");
  EXPECT_FALSE(feed.post);
  EXPECT_EQ(feed.server.host, "::1");
  EXPECT_EQ(feed.server.port, "1119");
  EXPECT_EQ(feed.server.security, NntpSecurity::kPlain);
  const Route& starttls = table.For("starttls.example");
  EXPECT_EQ(starttls.server.security, NntpSecurity::kStartTls);
  EXPECT_EQ(starttls.server.port, "119");
  // This host has no line of its own, so the "*" line answers.
  EXPECT_FALSE(table.For("other.example").by_nntp);
  EXPECT_EQ(table.For("other.example").shown, "mail");

  // The same table is parsed again from an empty text: the old lines must be gone, and with no "*"
  // line left the built-in mail route answers.
  ASSERT_TRUE(ParseRoutes("", "routes", &table, &why));
  EXPECT_FALSE(table.For("peer.example").by_nntp);
}

TEST(NewsRouteTest, ABadLineIsNamedWithItsNumber) {
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"peer.example\n", "routes: line 1: no route after the host"},
      {"\npeer.example smtp://x post\n", "routes: line 2: not nntps://HOST[:PORT] or nntp://HOST[:PORT]: smtp://x"},
      {"peer.example nntps://news.example\n", "routes: line 1: post or ihave is missing"},
      {"peer.example nntps://news.example post ihave\n", "routes: line 1: post or ihave twice"},
      {"peer.example nntps://news.example post verify=no\n", "routes: line 1: unknown word: verify=no"},
      {"peer.example nntps://news.example post tls=none\n", "routes: line 1: tls=none on an nntps route"},
      {"peer.example nntp://news.example post tls=none auth=/p\n",
       "routes: line 1: auth= with tls=none: credentials are never sent without TLS"},
      {"peer.example nntps://news.example:0 post\n", "routes: line 1: not a port: 0"},
      {"peer.example nntps://news.example: post\n", "routes: line 1: not a port: "},
      {"peer.example nntps://bad_host post\n", "routes: line 1: not a host name: bad_host"},
      {"peer.example nntps://[10.0.0.1] post\n", "routes: line 1: not an IPv6 address: 10.0.0.1"},
      {"-x mail\n", "routes: line 1: not a host name or *: -x"},
      {"peer.example mail now\n", "routes: line 1: a mail route takes no words: now"},
  };
  // A fresh table for each case keeps lines accepted before an earlier refusal out of the next
  // one.
  for (const Case& c : cases) {
    RouteTable table;
    std::string why;
    EXPECT_FALSE(ParseRoutes(c.text, "routes", &table, &why)) << c.text;
    EXPECT_EQ(why, c.why);
  }
}

TEST(NewsRouteTest, TheCredentialsAreTheLineOfTheRoutesHost) {
  const char passwd[] = "# INN's passwd.nntp\nother.example:x:y\nNews.Example.org:maint:s3:cret:authinfo\n";
  NntpCredentials c;
  ASSERT_TRUE(CredentialsFor(passwd, "news.example.org", &c));
  EXPECT_EQ(c.user, "maint");
  // The password field ends at the third colon, so "s3:cret" is cut to "s3" and the rest is
  // ignored.
  EXPECT_EQ(c.password, "s3");
  // The whole host must match; being the end of "News.Example.org" is not enough.
  EXPECT_FALSE(CredentialsFor(passwd, "example.org", &c));
  // The line is found, but an empty user counts as no credentials.
  EXPECT_FALSE(CredentialsFor("news.example.org::pw\n", "news.example.org", &c));
}

TEST(NewsRouteTest, APasswordFileOthersMayReadOrALinkIsRefused) {
  char pattern[] = "/tmp/tavorin-passwd-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern, file = dir + "/passwd.nntp", link = dir + "/link";
  std::ofstream(file) << "news.example:maint:secret\n";
  // The mode is set outright because the one a new file gets depends on the umask of whoever runs
  // the test.
  chmod(file.c_str(), 0600);
  symlink(file.c_str(), link.c_str());
  NntpCredentials c;
  std::string why;
  EXPECT_TRUE(ReadNntpCredentials(file, "news.example", &c, &why)) << why;
  EXPECT_EQ(c.password, "secret");
  EXPECT_FALSE(ReadNntpCredentials(file, "other.example", &c, &why));
  EXPECT_EQ(why, file + " has no line for other.example");
  // The link leads to the very file that was accepted above, so the refusal can come from nothing
  // but the link.
  EXPECT_FALSE(ReadNntpCredentials(link, "news.example", &c, &why));
  EXPECT_EQ(why, link + " is a symbolic link; a password file is read only as a file of its own");
  // Read permission for the group alone is enough to be refused.
  chmod(file.c_str(), 0640);
  EXPECT_FALSE(ReadNntpCredentials(file, "news.example", &c, &why));
  EXPECT_EQ(why, file + " may be read or written by others; run: chmod 600 " + file);
  EXPECT_FALSE(ReadNntpCredentials(dir + "/none", "news.example", &c, &why));
  EXPECT_EQ(why, dir + "/none: No such file or directory");
  // rmdir removes an empty directory only, so the link and the file go first.
  unlink(link.c_str());
  unlink(file.c_str());
  rmdir(dir.c_str());
}
