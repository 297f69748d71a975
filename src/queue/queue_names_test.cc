/*
 * Checks the making of queue names on two examples, then runs one table of names through both the
 * loose parser and the strict test.
 */
#include "queue/queue_names.h"

#include <gtest/gtest.h>

TEST(QueueNamesTest, NamesAreMadeAndReadInOnePlace) {
  EXPECT_EQ(QueueFileName("42", kTextExtension), "42.txt");
  EXPECT_EQ(QueueFileName("99999999", kEnvelopeExtension), "99999999.wrk");
  struct Case { const char* name; const char* ext; bool parsed; unsigned long long number; bool own; };
  // The rows sit at the limits: 99999999 is the largest number that is the queue's own, 100000000
  // still parses, and ten digits parse where eleven do not.
  for (const Case& c : {Case{"42.txt", "txt", true, 42, true}, {"42.TXT", "txt", true, 42, false},
                        {"0042.wrk", "wrk", true, 42, false}, {"42.Wrk", "wrk", true, 42, false},
                        {"99999999.wrk", "wrk", true, 99999999, true}, {"100000000.txt", "txt", true, 100000000, false},
                        {"0.txt", "txt", true, 0, false}, {"1234567890.txt", "txt", true, 1234567890, false},
                        {"12345678901.txt", "txt", false, 0, false}, {".txt", "txt", false, 0, false},
                        {"42.txt.1.tmp", "txt", false, 0, false}, {"42.wrk", "txt", false, 0, false},
                        {"4a.txt", "txt", false, 0, false}, {"42", "txt", false, 0, false},
                        {"42.txtx", "txt", false, 0, false}, {"+42.txt", "txt", false, 0, false}}) {
    unsigned long long n = 0;
    EXPECT_EQ(ParseQueueFileName(c.name, c.ext, &n), c.parsed) << c.name;
    // ParseQueueFileName leaves the number alone when it refuses a name, so the 0 in those rows is
    // not compared.
    if (c.parsed) {
      EXPECT_EQ(n, c.number) << c.name;
    }
    EXPECT_EQ(IsOwnQueueFileName(c.name, c.ext), c.own) << c.name;
  }
}
