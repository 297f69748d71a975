#include "main/value_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "jtext/sjis_to_jis.h"
#include "support/tool_runner.h"

TEST(ValueCheck, ControlBytesAreThoseBelowSpaceAndDel) {
  struct Case { std::string value; int found; };
  for (const Case& c : {Case{"local.test", -1}, {"", -1}, {" ~", -1}, {std::string("a\0b", 3), 0x00},
                        {"a\x1f", 0x1F}, {"a\x7f", 0x7F}, {"\tx\r", 0x09}, {"\x1b$B", 0x1B},
                        // Japanese passes: no trail byte lies in the control range
                        {Sjis("表示　ソ"), -1}, {"\x80\x9f\xa0\xff", -1}}) {
    EXPECT_EQ(FirstControlByte(c.value), c.found) << ::testing::PrintToString(c.value);
  }
  EXPECT_EQ(ControlByteReport("USER", "guest\r\n"), ": USER: value contains a control character (0x0D)");
  EXPECT_EQ(ControlByteReport("USER", "guest"), "");
}

TEST(ValueCheck, QueuedSizeIsTheSizeOfTheConvertedText) {
  // Runs of pairs, half-width katakana, stray lead bytes, a lead byte at the end.
  for (const std::string& value : {std::string("alpha"), Sjis("山田"), Sjis("a山b田c"), Sjis("山ｶﾀ田"),
                                   std::string("\x81\x20\x81"), std::string("\x88\x9f\x7f")}) {
    EXPECT_EQ(QueuedSize(value), SjisToJis(ShortText(value)).size()) << ::testing::PrintToString(value);
  }
  std::mt19937 random(20261220);
  const char pool[] = {'a', ' ', ',', '\x81', '\x82', '\x9f', '\xe0', '\xfc', '\x40', '\x7e', '\x80', '\xa5', '\xb1'};
  for (int i = 0; i < 2000; ++i) {
    std::string value(random() % 80, ' ');  // converted, still below 255 bytes
    for (char& c : value) c = pool[random() % sizeof pool];
    ASSERT_EQ(QueuedSize(value), SjisToJis(ShortText(value)).size()) << ::testing::PrintToString(value);
  }
}

TEST(ValueCheck, LimitsLeaveNoRoomToSpareAndNeverGoBelowZero) {
  EXPECT_EQ(LongestDomain(5), 245u);   // "To: rnews@" + 245 = 255
  EXPECT_EQ(LongestUser(15), 208u);    // "NMessage-Id: <" + 208 + ".26Dec2011052542@" + 15 + ">" = 255
  EXPECT_EQ(LongestDomain(300), 0u);
  EXPECT_EQ(LongestUser(250), 0u);
  EXPECT_EQ(TooLongReport("-n", 234, kLongestNewsgroup), "");
  EXPECT_EQ(TooLongReport("-n", 235, kLongestNewsgroup), ": -n: value is too long (235 bytes, at most 234)");
}
