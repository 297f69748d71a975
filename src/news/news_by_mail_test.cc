#include "news/news_by_mail.h"

#include <gtest/gtest.h>

TEST(NewsByMailTest, TheArticleIsTheBodyWithoutItsNPrefixes) {
  struct Case {
    std::string message, article;
  } cases[] = {
      {"From: a\r\nTo: b\r\n\r\nNNewsgroups: x\r\nNSubject: y\r\nN\r\nNbody\r\n",
       "Newsgroups: x\nSubject: y\n\nbody\n"},
      // as a Linux transport delivers it: LF ends, envelope lines on top
      {"From tavorin@gw.example Sun Dec 20 05:00:00 2026\nReturn-Path: <tavorin@gw.example>\nFrom: a\n\n"
       "NNewsgroups: x\nN\nNline\n",
       "Newsgroups: x\n\nline\n"},
      // a last line without its end, and empty lines a transport appended
      {"From: a\n\nNSubject: y\nN\nNlast", "Subject: y\n\nlast\n"},
      {"From: a\n\nNSubject: y\n\n\n", "Subject: y\n"},
      {"From: a\n\nNSubject: y\r\n\r\n", "Subject: y\n"},
      // ISO-2022-JP and a body line that is only a dot pass unchanged
      {"From: a\n\nNSubject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhK?=\nN\nN\x1b$B$3$l\x1b(J\nN.\nNN\n",
       "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhK?=\n\n\x1b$B$3$l\x1b(J\n.\nN\n"},
  };
  for (const Case& c : cases) {
    std::string article, why;
    EXPECT_TRUE(UnwrapNewsByMail(c.message, &article, &why)) << c.message << why;
    EXPECT_EQ(article, c.article) << c.message;
  }
}

TEST(NewsByMailTest, AnythingElseIsRefusedWithTheReason) {
  struct Case {
    std::string message, why;
  } cases[] = {
      {"", "no empty line ends the mail header"},
      {"From: a\nTo: b\nNSubject: y\n", "no empty line ends the mail header"},
      {"From: a\n\n", "the message body is empty"},
      {"From: a\n\n\n\n", "the message body is empty"},
      {"From: a\n\nHello, this is plain mail.\n", "body line 1 does not start with N"},
      {"From: a\n\nNSubject: y\nN\nNone\nnot prefixed\nNtwo\n", "body line 4 does not start with N"},
      {"From: a\n\nNSubject: y\n\nNbody\n", "body line 2 does not start with N"},
      {"From: a\n\nN\nNSubject: y\n", "the article does not start with a header line"},
      {"From: a\n\nNnot a header\nN\n", "the article does not start with a header line"},
      {"From: a\n\nN: no name\n", "the article does not start with a header line"},
  };
  for (const Case& c : cases) {
    std::string article = "left over", why;
    EXPECT_FALSE(UnwrapNewsByMail(c.message, &article, &why)) << c.message;
    EXPECT_EQ(why, c.why) << c.message;
    EXPECT_EQ(article, "") << c.message;
  }
}

// What a news server would refuse, or take in a form the sender did not mean.
TEST(NewsByMailTest, AnArticleTheServerWouldMisreadIsRefused) {
  struct Case {
    std::string message, why;
  } cases[] = {
      {std::string("From: a\n\nNSubject: y\nN\nNa \0 nul\n", 27), "body line 3 holds a NUL byte"},
      {"From: a\n\nNSubject: y\rInjected: z\nN\nNbody\n", "body line 1 holds a carriage return without a line feed"},
      {"From: a\n\nNSubject: y\nN\nNbare\r\r\n", "body line 3 holds a carriage return without a line feed"},
      {"From: a\n\nNMessage-ID: <1@a>\nNmessage-id: <2@a>\nN\nNbody\n", "the article has two Message-ID lines"},
  };
  for (const Case& c : cases) {
    std::string article, why;
    EXPECT_FALSE(UnwrapNewsByMail(c.message, &article, &why)) << c.why;
    EXPECT_EQ(why, c.why);
  }
  // A Message-ID line in the body is text; the size counts CR LF ends.
  NewsByMailUnwrapper unwrapper;
  std::optional<std::string_view> line;
  for (std::string_view l : {"From: a", "", "NMessage-ID: <1@a>", "N", "NMessage-ID: <2@a>"}) {
    EXPECT_TRUE(unwrapper.Take(l, &line)) << l;
  }
  EXPECT_TRUE(unwrapper.Finish());
  EXPECT_EQ(unwrapper.stored_size(), 19u + 2u + 19u);
}
