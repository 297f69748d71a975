#include "base/header_field.h"

#include <gtest/gtest.h>

TEST(HeaderField, ANameInAnyCaseAColonAndOptionalBlanks) {
  struct Case {
    std::string field;
    std::optional<std::string> value;
  } cases[] = {
      {"Newsgroups: alpha.test", "alpha.test"},
      {"Newsgroups:alpha.test", "alpha.test"},  // no blank after the colon is still the field
      {"newsgroups:\t  alpha.test", "alpha.test"},
      {"NEWSGROUPS: a b ", "a b "},              // only the blanks before the value go
      {"Newsgroups:", ""},
      {"Newsgroups : alpha", std::nullopt},      // no blank before the colon
      {"Newsgroupsx: alpha", std::nullopt},
      {"Newsgroup: alpha", std::nullopt},
      {"Newsgroups", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> got = FieldValue(c.field, "Newsgroups");
    EXPECT_EQ(got.has_value(), c.value.has_value()) << c.field;
    if (got && c.value) {
      EXPECT_EQ(*got, *c.value) << c.field;
    }
  }
}

TEST(HeaderField, TheFirstFieldOfTheHeaderBlockUnfolded) {
  const std::string text =
      "From: a@b.example\r\n"
      "Subject: one\r\n"
      " two\r\n"
      "\tthree\r\n"
      "Subject: second\r\n"
      "\r\n"
      "Date: in the body\r\n";
  EXPECT_EQ(HeaderFieldValue(text, "subject"), "one two\tthree");
  EXPECT_EQ(HeaderFieldValue(text, "From"), "a@b.example");
  EXPECT_EQ(HeaderFieldValue(text, "Date"), std::nullopt);  // after the empty line
  EXPECT_EQ(CountHeaderFields(text, "Subject"), 2u);
  // LF line ends, and a text that ends inside its header.
  EXPECT_EQ(HeaderFieldValue("A: 1\nB: 2\n 3", "b"), "2 3");
  EXPECT_EQ(HeaderFieldValue("", "A"), std::nullopt);
}

TEST(HeaderField, ALinePrefixMarksTheArticleInsideAQueuedText) {
  const std::string queued =
      "From: tavorin@gw.site.example\r\n"
      "To: rnews@peer.example\r\n"
      "\r\n"
      "NPath: gw\r\n"
      "NMessage-Id: <1@gw>\r\n"
      "NMessage-ID: <2@gw>\r\n"
      "N\r\n"
      "NDate: body\r\n";
  // The mail header is read as a block of its own; the article's after it.
  const std::string article = queued.substr(queued.find("\r\n\r\n") + 4);
  EXPECT_EQ(HeaderFieldValue(article, "message-id", "N"), "<1@gw>");
  EXPECT_EQ(CountHeaderFields(article, "Message-ID", "N"), 2u);
  EXPECT_EQ(HeaderFieldValue(article, "Date", "N"), std::nullopt);
  EXPECT_EQ(HeaderFieldValue("NA: 1\r\nB: 2\r\n", "B", "N"), std::nullopt);  // a line without the prefix ends it
}
