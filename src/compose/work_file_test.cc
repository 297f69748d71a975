#include "compose/work_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

// The number of a process that has ended (and been reaped).
unsigned long DeadProcess() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return static_cast<unsigned long>(pid);
}

using WorkFileTest = SiteRootTest;

}  // namespace

TEST_F(WorkFileTest, WorkFilesOfDeadRunsOfThisUserGo) {
  const unsigned long dead = DeadProcess();
  const unsigned long alive = static_cast<unsigned long>(getppid());
  const std::string gone = WorkFileName("tavorin", dead, 0xabcdef01).str();
  const std::string running = WorkFileName("tavorin", alive, 0xabcdef02).str();
  const std::string held = WorkFileName("tavorin", dead, 0xabcdef03).str();
  const std::string linked = WorkFileName("tavorin", dead, 0xabcdef04).str();
  const std::string other_program = WorkFileName("poster", dead, 0xabcdef05).str();
  EXPECT_EQ(MaskWorkFileNames(gone), "tavorin.<unique>.WK");
  site.Write("t/victim", "x");
  for (const std::string& name : {gone, running, held, other_program, std::string("tavorin.WK"),
                                  std::string("tavorin.") + std::to_string(dead) + ".WK"}) {
    site.Write("t/" + name, "article");
  }
  ASSERT_EQ(symlink("victim", site.Path("t/" + linked).c_str()), 0);
  // A run of another process namespace, say, that still holds its file.
  int fd = open(site.Path("t/" + held).c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);

  RemoveWorkFilesOfDeadRuns("\\t\\", "tavorin");
  close(fd);

  Lines expected = {running, held, linked, other_program, "tavorin.WK", "tavorin." + std::to_string(dead) + ".WK",
                    "victim"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(site.List("t"), expected);
  EXPECT_EQ(site.Read("t/victim"), "x");
}
