/*
 * Runs a table of start paths through ProgramNameOf and compares each result with the expected
 * bare name.
 */
#include "voice/program_name.h"

#include <gtest/gtest.h>

TEST(ProgramName, IsTheLowerCasedBaseNameWithoutExtension) {
  struct Case { const char* path; const char* expected; };
  // C:TAVORIN.EXE holds no backslash; its base name is found because the first colon is turned
  // into one.
  for (const Case& c : {Case{"C:\\BIN\\TAVORIN.EXE", "tavorin"}, {"C:TAVORIN.EXE", "tavorin"},
                        {"C:\\NEWS.V2\\TAVORIN.EXE", "tavorin"}, {"/home/op/.local/bin/tavorin", "tavorin"},
                        {"./build/Tavorin", "tavorin"}, {"tavorin", "tavorin"}, {"POSTER.EXE", "poster"},
                        {"", ""}, {"/usr/bin/longprogramname", "longprogramname"}}) {
    EXPECT_EQ(ProgramNameOf(ShortText::Truncating(c.path)), ShortText::Truncating(c.expected)) << c.path;
  }
}
