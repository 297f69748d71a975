/*
 * Runs tables of input and expected result through the three text parsers, without any network.
 * Each check prints its input on failure, because the rows have no names.
 */
#include "receive/nntp_feed.h"

#include <gtest/gtest.h>

// A field after the empty line is body and must not count; the CR LF row must give the same ID as
// plain LF.
TEST(ArticleMessageIdTest, OnlyTheHeadersOneToken) {
  struct Case {
    const char* article;
    const char* id;
  } cases[] = {
      {"Path: x\nMessage-ID: <a.1@b.example>\n\nbody\n", "<a.1@b.example>"},
      {"message-id:   <a@b>  \n\n", "<a@b>"},
      {"Path: x\n\nMessage-ID: <in@body>\n", ""},
      {"Message-ID: a@b\n\n", ""},
      {"Message-ID: <a b@c>\n\n", ""},
      {"Message-ID: <a@b>\r\n\r\n", "<a@b>"},
      {"Subject: x\n\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ArticleMessageId(c.article), c.id) << c.article;
}

// A key with an empty value falls back like an absent one, and "nnrpdpostport" must not pass for
// "port".
TEST(InnServerFromTest, ServerAndPortWithInnsDefaults) {
  struct Case {
    const char* conf;
    const char* host;
    const char* port;
  } cases[] = {
      {"", "localhost", "119"},
      {"server: news.example\nport: 1119\n", "news.example", "1119"},
      {"# server: old\nserver:\t\"127.0.0.1\"\n", "127.0.0.1", "119"},
      {"server:\nport: \n", "localhost", "119"},
      {"nnrpdpostport: 9\nbindaddress: 10.0.0.1\n", "localhost", "119"},
  };
  for (const Case& c : cases) {
    std::string host, port;
    InnServerFrom(c.conf, &host, &port);
    EXPECT_EQ(host, c.host) << c.conf;
    EXPECT_EQ(port, c.port) << c.conf;
  }
}

// The "1e6" row expects the default because of its letter; that it also reads as a million is
// coincidence.
TEST(InnArticleLimitFromTest, MaxartsizeOrTheSitesDefault) {
  struct Case {
    const char* conf;
    std::uint64_t limit;
  } cases[] = {
      {"", 1000000},
      {"maxartsize: 250000\n", 250000},
      {"maxartsize:\t\"4000000\"\n", 4000000},
      {"maxartsize: 0\n", 1000000},  // no limit in INN; this program keeps its own
      {"maxartsize: 1e6\n", 1000000},
      {"#maxartsize: 5\n", 1000000},
  };
  for (const Case& c : cases) EXPECT_EQ(InnArticleLimitFrom(c.conf), c.limit) << c.conf;
}
