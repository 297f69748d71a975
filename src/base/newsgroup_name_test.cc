#include "base/newsgroup_name.h"

#include <gtest/gtest.h>

#include <string>

TEST(NewsgroupName, ValidNamesPass) {
  for (const char* name : {"local", "local.test", "fj.comp.lang.c++", "alt.a-b_c", "comp.os.ms-windows.x",
                           "jp.1st", "a.b2.c", "A.Upper", "x.0a"}) {
    EXPECT_EQ(NewsgroupNameFault(name), "") << name;
    EXPECT_TRUE(IsNewsgroupName(name)) << name;
  }
}

TEST(NewsgroupName, EachFaultIsNamed) {
  struct Case {
    std::string name, fault;
  };
  const Case cases[] = {
      {"", "it is empty"},
      {"local.a b", "it holds the byte 0x20"},
      {"local.a,local.b", "it holds the byte 0x2C"},
      {"\xe6\x97\xa5\xe6\x9c\xac.x", "it holds the byte 0xE6"},  // UTF-8 Japanese
      {"\x93\xfa\x96{.x", "it holds the byte 0x93"},            // Shift-JIS Japanese
      {"local.*", "it holds the byte 0x2A"},
      {"local/test", "it holds the byte 0x2F"},
      {"local..test", "a component is empty"},
      {".local", "a component is empty"},
      {"local.", "a component is empty"},
      {".", "a component is empty"},
      {"local.123", "component \"123\" is all digits"},
      {"2026", "component \"2026\" is all digits"},
      {"a.0.b", "component \"0\" is all digits"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NewsgroupNameFault(c.name), c.fault) << c.name;
    EXPECT_FALSE(IsNewsgroupName(c.name)) << c.name;
  }
}
