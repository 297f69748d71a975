/*
 * Calls the checks directly, with no site or environment, and compares what they find, count and
 * say at the edges of what a queued line holds. Japanese samples go through Sjis because the
 * functions work on Shift-JIS bytes.
 */
#include "main/value_check.h"

#include <gtest/gtest.h>

#include <string>

#include "jtext/sjis_to_jis.h"
#include "support/tool_runner.h"

TEST(ValueCheck, ControlBytesAreThoseBelowSpaceAndDel) {
  struct Case { std::string value; int found; };
  // The string with a NUL is built with its length, or it would end after the a. In "\tx\r" the
  // tab is reported because it comes first.
  for (const Case& c : {Case{"local.test", -1}, {"", -1}, {" ~", -1}, {std::string("a\0b", 3), 0x00},
                        {"a\x1f", 0x1F}, {"a\x7f", 0x7F}, {"\tx\r", 0x09}, {"\x1b$B", 0x1B},
                        // Japanese passes: no trail byte lies in the control range
                        {Sjis("表示　ソ"), -1}, {"\x80\x9f\xa0\xff", -1}}) {
    EXPECT_EQ(FirstControlByte(c.value), c.found) << ::testing::PrintToString(c.value);
  }
  EXPECT_EQ(ControlByteReport("USER", "guest\r\n"), ": USER: value contains a control character (0x0D)");
  EXPECT_EQ(ControlByteReport("USER", "guest"), "");
}

TEST(ValueCheck, QueuedSizeIsTheSizeOfTheConvertedTextAlsoBeyondWhatALineHolds) {
  for (const std::string& value : {std::string("alpha"), Sjis("a山b田c"), Sjis("山ｶﾀ田")}) {
    EXPECT_EQ(QueuedSize(value), SjisToJisText(value).size()) << ::testing::PrintToString(value);
  }
  // Past 255 bytes the count goes on the same way.
  std::string kanji;
  for (int i = 0; i < 130; ++i) kanji += Sjis("山");
  // The 130 characters form one run: 260 bytes and a single pair of 3-byte escapes.
  EXPECT_EQ(QueuedSize(kanji), 260u + 6);
  EXPECT_EQ(QueuedSize(std::string(300, 'a')), 300u);
  EXPECT_EQ(QueuedSize(std::string(250, 'a') + Sjis("山田")), 260u);
  // The spaces are single bytes and split the ten characters into ten runs: 20 bytes of text, 9
  // spaces and ten times 6 bytes of escapes.
  EXPECT_EQ(QueuedSize(std::string(200, 'a') + Sjis("山 田 山 田 山 田 山 田 山 田")), 200u + 29 + 5 * 2 * 6);
  // A lead byte without its trail byte is sent as 〓: ESC $ B, two bytes, ESC ( J.
  EXPECT_EQ(QueuedSize(std::string(300, 'a') + "\x81"), 308u);
}

TEST(ValueCheck, LimitsLeaveNoRoomToSpareAndNeverGoBelowZero) {
  EXPECT_EQ(LongestDomain(5), 245u);   // "To: rnews@" + 245 = 255
  EXPECT_EQ(LongestUser(15), 199u);    // "NMessage-Id: <" + 199 + ".26Dec2011052542.99999999@" + 15 + ">" = 255
  EXPECT_EQ(LongestDomain(300), 0u);
  EXPECT_EQ(LongestUser(250), 0u);
  // 234 is the limit itself, 255 - 13 - 8, and passes; one byte more does not.
  EXPECT_EQ(TooLongReport("-n", 234, kLongestNewsgroup), "");
  EXPECT_EQ(TooLongReport("-n", 235, kLongestNewsgroup), ": -n: value is too long (235 bytes, at most 234)");
}

TEST(ValueCheck, AGroupNoServerCreatesOrRemovesIsNamedWithItsRule) {
  EXPECT_EQ(GroupRuleReport("-n", "control.foo", GroupUse::kCreate),
            ": -n: \"control.foo\" is no group a server creates (control.* is a reserved hierarchy)");
  EXPECT_EQ(GroupRuleReport("-r", "junk", GroupUse::kRemove),
            ": -r: \"junk\" is no group a server removes (\"junk\" is a pseudo-group of the server's own)");
  // Capital letters alone are no reason to refuse a removal.
  EXPECT_EQ(GroupRuleReport("-r", "Local.Test", GroupUse::kRemove), "");
  EXPECT_EQ(GroupRuleReport("-n", "local.test", GroupUse::kCreate), "");
}
