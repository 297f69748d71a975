/*
 * Runs real programs, mostly small shell scripts, and checks their input, arguments, start errors,
 * signals and the time limit. What a script saw comes back through its exit status or through a
 * file in a TempSite. The wording of each kind of end is checked on values built by hand.
 */
#include "os/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "support/tool_runner.h"

namespace {

ChildEnd Shell(const std::string& script, std::string_view input, int time_limit = kNoTimeLimit) {
  return RunWithInput({"/bin/sh", "-c", script}, input, time_limit);
}

// The state letter of /proc/<pid>/stat ('Z': ended, not yet waited for).
char ReadStateOf(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  // No such entry: the process is gone altogether.
  if (f == nullptr) return 'X';
  char state = '?';
  if (std::fscanf(f, "%*d (%*[^)]) %c", &state) != 1) state = '?';
  std::fclose(f);
  return state;
}

}  // namespace

TEST(ChildProcessTest, TheProgramReadsTheWholeInputAndItsStatusIsReported) {
  TempSite site;
  // More than a pipe usually holds (64 KiB), and with CR LF at the end to show that the bytes
  // arrive unchanged.
  std::string input(300000, 'x');
  input += "\r\nend\r\n";
  ChildEnd end = Shell("cat > '" + site.Path("got") + "'; exit 3", input);
  EXPECT_TRUE(end.started);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 3);
  EXPECT_EQ(site.Read("got"), input);

  end = Shell("exit 0", "");
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0);
}

TEST(ChildProcessTest, ArgumentsArriveAsTheyAreWithoutAShell) {
  TempSite site;
  // The word after the script becomes $0, here the output file, so "$@" starts at "-f". A second
  // shell in between would have expanded $HOME and split "a b".
  ChildEnd end = RunWithInput({"/bin/sh", "-c", "printf '%s|' \"$@\" > \"$0\"", site.Path("args"), "-f",
                               "a b", "$HOME", "--", ";x"},
                              "");
  ASSERT_TRUE(end.exited);
  EXPECT_EQ(site.Read("args"), "-f|a b|$HOME|--|;x|");
}

TEST(ChildProcessTest, AnEndBySignalIsNoSuccess) {
  ChildEnd end = Shell("kill -9 $$", "");
  EXPECT_TRUE(end.started);
  EXPECT_FALSE(end.exited);
  EXPECT_EQ(end.signal, SIGKILL);
}

TEST(ChildProcessTest, AProgramThatCannotBeStartedSaysWhy) {
  ChildEnd end = RunWithInput({"/nonexistent/sendmail"}, "x");
  EXPECT_FALSE(end.started);
  EXPECT_EQ(end.start_error, ENOENT);
  TempSite site;
  // This file exists but may not be executed, so the error is EACCES and not ENOENT.
  site.Write("not-executable", "#!/bin/sh\n");
  end = RunWithInput({site.Path("not-executable")}, "x");
  EXPECT_FALSE(end.started);
  EXPECT_EQ(end.start_error, EACCES);
}

TEST(ChildProcessTest, SignalsThisProcessIgnoresAreTheProgramsAgain) {
  // This process ignores SIGPIPE and SIGXFSZ; a program started with them
  // ignored would run on after writing into a closed pipe or past a size limit.
  signal(SIGPIPE, SIG_IGN);
  // SigIgn is a hexadecimal mask with signal n at bit n - 1: SIGPIPE (13) is bit 12 and SIGXFSZ
  // (25) is bit 24. Both ignored would give 1 + 2 = 3.
  signal(SIGXFSZ, SIG_IGN);
  ChildEnd end = Shell("ign=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status); "
                       "exit $(( ((0x$ign >> 12) & 1) + ((0x$ign >> 24) & 1) * 2 ))",
                       "");
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 0) << "1: SIGPIPE ignored, 2: SIGXFSZ ignored, 3: both";
}

TEST(ChildProcessTest, AProgramPastTheTimeLimitIsKilledWithItsChildren) {
  // The script leaves one sleep in the background and turns into another by exec, so killing only
  // the started pid would miss the first.
  TempSite site;
  // The program's own child would keep the input pipe of a transport open.
  ChildEnd end = Shell("sleep 1000 & echo $! > '" + site.Path("child") + "'; exec sleep 1000", "", 1);
  EXPECT_TRUE(end.started);
  EXPECT_TRUE(end.timed_out);
  EXPECT_FALSE(end.exited);
  EXPECT_EQ(end.signal, SIGKILL);
  const pid_t child = std::stoi(site.Read("child"));
  bool gone = false;
  // Waits up to 100 times 20 ms. A killed process that nobody has waited for yet still answers
  // kill(child, 0), so state Z counts as gone too.
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = kill(child, 0) != 0 || ReadStateOf(child) == 'Z';
    if (!gone) usleep(20000);
  }
  EXPECT_TRUE(gone) << "the program's own child outlived the time limit";

  // A limit that is not reached leaves the program's own status as it is.
  end = Shell("exit 4", "", 5);
  EXPECT_FALSE(end.timed_out);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, 4);
}

TEST(ChildEndInWords, EachWayAProgramEndsInOneLine) {
  EXPECT_EQ(ChildEndInWords({.started = true, .exited = true, .code = 75}), "exited with status 75");
  EXPECT_EQ(ChildEndInWords({.started = true, .signal = 9}), "was ended by signal 9");
  EXPECT_EQ(ChildEndInWords({.started = true, .signal = 9, .timed_out = true}), "did not finish in time");
  EXPECT_EQ(ChildEndInWords({.started = false, .start_error = ENOENT}), "cannot be run: No such file or directory");
}
