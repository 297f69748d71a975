/*
 * Checks that EnvDirectory turns slashes into backslashes and closes the prefix with one.
 */
#include "voice/env_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(EnvDirectory, EndsInExactlyOneBackslash) {
  struct Case { const char* value; const char* expected; };
  for (const Case& c : {Case{"C:/TMP", "C:\\TMP\\"}, {"C:\\TMP\\", "C:\\TMP\\"}, {"C:/TMP/", "C:\\TMP\\"},
                        {"\\", "\\"}, {"/var/tmp", "\\var\\tmp\\"},
                        // 表 is 95 5C: its second byte already reads as a final backslash
                        {"C:\\\x95\x5C", "C:\\\x95\x5C"}}) {
    // The last argument lets each case overwrite the value before it.
    setenv("TAVORIN_TEST_DIR", c.value, 1);
    EXPECT_EQ(EnvDirectory("TAVORIN_TEST_DIR"), ShortText::Truncating(c.expected)) << c.value;
  }
  unsetenv("TAVORIN_TEST_DIR");
  // An unset variable must not become a lone backslash, which would name the root directory.
  EXPECT_EQ(EnvDirectory("TAVORIN_TEST_DIR"), ShortText(""));
}
