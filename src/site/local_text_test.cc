#include "site/local_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/tool_runner.h"

namespace {

TEST(LocalText, TheWarningNamesSourceLineAndCharacter) {
  EXPECT_EQ(MissingCharacterWarning("body.txt", 12, 0x1F600),
            "body.txt line 12: U+1F600 has no JIS X 0208 character, sent as U+3013");
  EXPECT_EQ(MissingCharacterWarning("FULLNAME", 1, 0xE9),
            "FULLNAME line 1: U+00E9 has no JIS X 0208 character, sent as U+3013");
}

TEST(LocalText, AValueIsConvertedOnlyInAUtf8LocaleAndOnlyWhenItIsUtf8) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
  setenv("LANG", "C.UTF-8", 1);
  EXPECT_EQ(LocalTextValue("山田 太郎", "FULLNAME"), Sjis("山田 太郎"));
  EXPECT_EQ(LocalTextValue(Sjis("山田 太郎"), "FULLNAME"), Sjis("山田 太郎"));  // Shift-JIS stays
  EXPECT_EQ(LocalTextValue("Taro", "FULLNAME"), "Taro");
  // Converted before it is cut: 100 kanji are 300 bytes of UTF-8 and 200 of Shift-JIS.
  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "山";
  EXPECT_EQ(LocalTextValue(long_name, "FULLNAME").size(), 200u);
  setenv("LANG", "C", 1);
  EXPECT_EQ(LocalTextValue("山田", "FULLNAME"), "山田");
  unsetenv("LANG");
}

}  // namespace
