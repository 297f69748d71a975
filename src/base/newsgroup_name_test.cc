#include "base/newsgroup_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

// Every name of up to six bytes over a small alphabet that reaches each rule
// (a letter, a digit, a dot, another allowed byte, a refused byte) is judged
// as the rule in words judges it: split at dots, every component non-empty,
// of allowed bytes, and not all digits.
TEST(NewsgroupName, EveryShortNameIsJudgedByTheRule) {
  const std::string alphabet = "a1._ \x93";
  auto by_the_rule = [](const std::string& name) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t dot = std::min(name.find('.', start), name.size());
      const std::string component = name.substr(start, dot - start);
      if (component.empty()) return false;
      bool digits = true;
      for (char c : component) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '+' && c != '-' && c != '_') return false;
        digits = digits && digit;
      }
      if (digits) return false;
      if (dot == name.size()) return true;
      start = dot + 1;
    }
  };
  std::string name;
  std::size_t checked = 0;
  for (std::size_t length = 0; length <= 6; ++length) {
    std::size_t total = 1;
    for (std::size_t i = 0; i < length; ++i) total *= alphabet.size();
    for (std::size_t n = 0; n < total; ++n) {
      name.clear();
      for (std::size_t i = 0, k = n; i < length; ++i, k /= alphabet.size()) name += alphabet[k % alphabet.size()];
      ASSERT_EQ(IsNewsgroupName(name), by_the_rule(name)) << name;
      ++checked;
    }
  }
  EXPECT_GT(checked, 50000u);

  // Longer names, around the 16-byte steps and past 63 bytes: made of valid
  // components, then one byte changed.
  std::mt19937 rng(19941204);
  const std::string bytes = "abZ09+-_.\x20\x93/";
  for (int round = 0; round < 20000; ++round) {
    name.clear();
    const std::size_t length = 1 + rng() % 80;
    while (name.size() < length) {
      if (!name.empty()) name += '.';
      name += static_cast<char>('a' + rng() % 26);
      for (std::size_t k = rng() % 12; k > 0; --k) name += bytes[rng() % 8];
    }
    if (rng() % 2) name[rng() % name.size()] = bytes[rng() % bytes.size()];
    if (rng() % 4 == 0) name.insert(rng() % (name.size() + 1), std::string(1 + rng() % 5, '7'));
    ASSERT_EQ(IsNewsgroupName(name), by_the_rule(name)) << name;
  }
}
