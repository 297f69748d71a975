#include "voice/end_mark_refusal.h"

#include <gtest/gtest.h>

#include <string>

#include "support/tool_runner.h"

using EndMarkRefusalTest = SiteRootTest;

// The reader's note becomes the refusal's two lines: the file as the run
// named it for the console, its Linux path for standard error.
TEST_F(EndMarkRefusalTest, TheNoteOfAReaderNamesTheFileAndTheLine) {
  site.Write("body.txt", "one\r\n\x1A" "two\r\n");
  TextReader file;
  int err = 0;
  ASSERT_TRUE(OpenTextForReading(file, "\\body.txt", &err));
  file.end_mark_at_end = true;
  EXPECT_FALSE(EndMarkRefusalOf(file));
  while (!TextAtEnd(file)) ReadTextLine(file);
  const EndMarkRefusal refusal = EndMarkRefusalOf(file);
  EXPECT_TRUE(CloseText(file, &err));
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal.RefusalLine(), Sjis(": \\body.txt の 2 行目の Ctrl-Z の後にまだテキストがあります."));
  EXPECT_EQ(refusal.Report("tavorin"),
            "tavorin: " + site.Path("body.txt") + " line 2: text after Ctrl-Z (0x1A), which ends a file only at its end");
  EXPECT_EQ(TextAfterEndMarkRefusal("", 7), Sjis(": 標準入力 の 7 行目の Ctrl-Z の後にまだテキストがあります."));
}
