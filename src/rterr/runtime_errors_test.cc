/*
 * Compares the error texts as Shift-JIS bytes, and runs the exit hook in death tests, since each
 * of those statements ends its process.
 */
#include "rterr/runtime_errors.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "dos/console.h"
#include "dos/process_end.h"
#include "support/tool_runner.h"

TEST(RuntimeErrors, TextsAreTheOperatorsShiftJisLines) {
  EXPECT_EQ(RuntimeErrorText(101).str(), Sjis("ディスク書き込みエラ−"));
  EXPECT_EQ(RuntimeErrorText(105).str(), Sjis("出力モ−ドのファイルがＯＰＥＮできません"));
  EXPECT_EQ(RuntimeErrorText(201).str(), Sjis("値の範囲が違います"));
  EXPECT_EQ(RuntimeErrorText(100).view().substr(RuntimeErrorText(100).size() - 2), "\x81\x7C");  // minus sign
  EXPECT_TRUE(RuntimeErrorText(0).empty());
  EXPECT_TRUE(RuntimeErrorText(1).empty());
  EXPECT_TRUE(RuntimeErrorText(7).empty());
  EXPECT_TRUE(RuntimeErrorText(210).empty());
}

namespace {
// Writes to descriptor 2 because EXPECT_EXIT matches its pattern against standard error.
void EarlierExitProc() {
  const char msg[] = "earlier procedure ran\n";
  ssize_t ignored = write(2, msg, sizeof msg - 1);
  (void)ignored;
}
}  // namespace

// SetExitProc must precede InstallErrorReporter, which saves whatever is in force. The first
// pattern also fixes the order, the earlier procedure's line before the report; the second shows
// the chain running on a normal end with code 5.
TEST(RuntimeErrorsDeathTest, TheHookPrintsAfterEarlierOutputAndTheChainGoesOn) {
  EXPECT_EXIT(
      {
        SetExitProc(EarlierExitProc);
        InstallErrorReporter();
        RaiseRuntimeError(201, "report");
      },
      ::testing::ExitedWithCode(201), "earlier procedure ran\nreport");
  EXPECT_EXIT(
      {
        SetExitProc(EarlierExitProc);
        InstallErrorReporter();
        EndProcess(5);
      },
      ::testing::ExitedWithCode(5), "earlier procedure ran");
}
