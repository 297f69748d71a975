/*
 * Checks the queue ordering, the reading of article dates and the header lookup, each through a
 * table of inputs and expected results. The date cases use the text of a whole queued mail, so
 * they also exercise the header lookup that finds the date. Most of them describe one instant in
 * different spellings, or a text that must yield nothing.
 */
#include "deliver/queue_age.h"

#include <gtest/gtest.h>

// In {10, 50000000, 50000001} the gap across the wrap is 50000008 and the one after 10 is
// 49999990, so ascending order stands by a narrow margin. {42, 42, 7} shows that duplicates are
// kept.
TEST(InQueueOrderTest, TheOldestFollowsTheWidestGapRoundTheCircle) {
  using V = std::vector<unsigned long long>;
  struct Case {
    V numbers, queued;
  } cases[] = {
      {{}, {}},
      {{7}, {7}},
      {{3, 1, 2}, {1, 2, 3}},
      {{1, 2, 99999998, 99999999}, {99999998, 99999999, 1, 2}},
      {{5, 99999999}, {99999999, 5}},
      {{1, 99999999}, {99999999, 1}},
      {{10, 50000000, 50000001}, {10, 50000000, 50000001}},  // the widest gap lies inside: no wrap
      {{42, 42, 7}, {7, 42, 42}},
      {{1, 1234567890}, {1, 1234567890}},  // not a queue number: plain order
  };
  for (const Case& c : cases) EXPECT_EQ(InQueueOrder(c.numbers), c.queued);
}

// The GMT row has no seconds, hence 6 less than the constant. The -0100 row reads 22:07:06 and
// comes out one hour later in UTC. 29 Feb 2028 covers the leap day.
TEST(ArticleDateTest, TheDateLineOfTheQueuedArticle) {
  const std::int64_t kDec5of94 = 786582426;  // 1994-12-04 23:07:06 UTC
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"From: a\r\n\r\nNDate: Mon, 5 Dec 94 08:07:06 +0900\r\nN\r\nNbody\r\n", kDec5of94},
      {"\nNdate: 5 Dec 1994 08:07:06 +0900\n", kDec5of94},
      {"\nNDate: Sun, 4 Dec 1994 23:07 GMT\n", kDec5of94 - 6},
      {"\nNDate: Sun, 4 Dec 1994 22:07:06 -0100\n", kDec5of94},
      {"\nNDate: Tue, 29 Feb 2028 00:00:00 +0000\n", 1835395200},
      {"\nNSubject: x\nN\nNDate: 5 Dec 94 08:07:06 +0900\n", std::nullopt},  // in the body
      {"\nNDate: yesterday\n", std::nullopt},
      {"\nNDate: 5 Foo 94 08:07:06 +0900\n", std::nullopt},
      {"\nNDate: 5 Dec 94 25:07:06 +0900\n", std::nullopt},
      {"\nNDate: 5 Dec 94 08:07:06 JST\n", std::nullopt},
      {"no date at all", std::nullopt},
  };
  // Streaming the text names the failing row, since all rows share this one line.
  for (const Case& c : cases) EXPECT_EQ(ArticleDateSeconds(c.text), c.seconds) << c.text;
  // The same clock reading as in the +0900 rows must give the same instant, which ties the two
  // ways of getting seconds together.
  EXPECT_EQ(SecondsOfJstReading(1994, 12, 5, 8, 7, 6), kDec5of94);
}

// Names are passed without the leading N, and values keep the space after the colon.
TEST(QueuedHeaderTest, TheFirstLineOfTheNameInTheArticlesHeaderOnly) {
  const std::string text =
      "To: rnews@peer.example\r\n\r\nNPath: gw\r\nNcontrol: newgroup local.test\r\nNControl: second\r\n"
      "NX-Empty:\r\nN\r\nNMessage-Id: <in@body>\r\n";
  struct Case {
    const char* name;
    std::optional<std::string_view> value;
  } cases[] = {
      {"Control", " newgroup local.test"},  // any letter case; the first line wins
      {"Path", " gw"},
      {"X-Empty", std::nullopt},            // nothing after the colon
      {"Message-Id", std::nullopt},         // a body line
      {"To", std::nullopt},                 // a mail header line, not the article's
  };
  for (const Case& c : cases) EXPECT_EQ(QueuedHeaderValue(text, c.name), c.value) << c.name;
}
