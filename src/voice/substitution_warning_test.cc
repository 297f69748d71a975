#include "voice/substitution_warning.h"

#include <gtest/gtest.h>

#include <string>

TEST(SubstitutionWarning, OneAsciiLineNamingSourceLineAndCode) {
  struct Case { std::string program, source; std::int64_t line; std::uint16_t code; std::string text; };
  const Case cases[] = {
      {"tavorin", "\\home\\SIGNATUR", 2, 0xFA40,
       "tavorin: warning: \\home\\SIGNATUR line 2: Shift-JIS 0xFA40 has no JIS X 0208 character, sent as U+3013"},
      {"tavorin", "FULLNAME", 1, 0xF040,
       "tavorin: warning: FULLNAME line 1: Shift-JIS 0xF040 has no JIS X 0208 character, sent as U+3013"},
      // A single byte has two hex digits.
      {"tavorin", "standard input", 70000, 0x82,
       "tavorin: warning: standard input line 70000: Shift-JIS 0x82 has no JIS X 0208 character, sent as U+3013"},
      // A file or program name in Shift-JIS, or with control bytes, stays ASCII.
      {"t\x83g", "\x93\xfa.txt\t", 3, 0x0080,
       "t\\x83g: warning: \\x93\\xFA.txt\\x09 line 3: Shift-JIS 0x80 has no JIS X 0208 character, sent as U+3013"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SubstitutionWarning(c.program, c.source, c.line, ShiftJisCodeName(c.code)), c.text);
  }
}

// The one shape both warnings use: the Shift-JIS one behind the program name
// with its names made printable, the UTF-8 one (MissingCharacterWarning) with
// the bytes as given.
TEST(SubstitutionWarning, TheShapeKeepsTheBytesItIsGiven) {
  EXPECT_EQ(NoJisCharacterText("body.txt", 12, "U+1F600"),
            "body.txt line 12: U+1F600 has no JIS X 0208 character, sent as U+3013");
  EXPECT_EQ(NoJisCharacterText("\x93\xfa.txt", 3, "Shift-JIS 0x80"),
            "\x93\xfa.txt line 3: Shift-JIS 0x80 has no JIS X 0208 character, sent as U+3013");
  EXPECT_EQ(SubstitutionWarning("tavorin", "FULLNAME", 1, "Shift-JIS 0xF040"),
            "tavorin: warning: " + NoJisCharacterText("FULLNAME", 1, "Shift-JIS 0xF040"));
}
