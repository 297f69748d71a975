/*
 * Exercises the sweep and the creation of work files on a real directory tree, with a forked
 * process, symbolic links and flock. The first test sets one removable file among names that each
 * have a reason to stay, then compares the whole listing. The second swaps the directory's path
 * for a link after opening it and follows one file from creation to removal, so that any step
 * going by path would show up in the wrong directory.
 */
#include "compose/work_file.h"
#include "dos/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/lock_file.h"
#include "dos/run_files.h"
#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

// The number of a process that has ended (and been reaped).
unsigned long DeadProcess() {
  pid_t pid = fork();
  // _exit keeps the child from running exit handlers and flushing buffers it copied from the test
  // process.
  if (pid == 0) _exit(0);
  // Until it is reaped, the ended child remains a zombie and its number still exists.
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
  // The name has the right shape and a dead process, so the sweep has to spare it for being a
  // link.
  ASSERT_EQ(symlink("victim", site.Path("t/" + linked).c_str()), 0);
  // A run of another process namespace, say, that still holds its file.
  int fd = open(site.Path("t/" + held).c_str(), O_RDONLY);
  // An flock lock belongs to the open file description, so it conflicts with a separate open of
  // the file even within this process.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);

  Directory tmp;
  int err = 0;
  ASSERT_TRUE(OpenDirectory("\\t\\", tmp, &err));
  RemoveWorkFilesOfDeadRuns(tmp, "tavorin");
  close(fd);

  Lines expected = {running, held, linked, other_program, "tavorin.WK", "tavorin." + std::to_string(dead) + ".WK",
                    "victim"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(site.List("t"), expected);
  EXPECT_EQ(site.Read("t/victim"), "x");
}

TEST_F(WorkFileTest, TheWorkFileIsMadeHeldAndRemovedThroughTheDirectoryOpenedOnce) {
  site.MakeDir("t");
  site.MakeDir("elsewhere");
  Directory tmp;
  int err = 0;
  ASSERT_TRUE(OpenDirectory("\\t\\", tmp, &err));
  // TMP swapped for a link once it is open.
  ASSERT_EQ(rename(site.Path("t").c_str(), site.Path("opened").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere", site.Path("t").c_str()), 0);
  TextWriter work;
  ShortText path;
  std::string name;
  // With no umask, the 0600 checked below can come only from the creation itself.
  const mode_t old = umask(0);
  ASSERT_TRUE(CreateWorkFile(work, tmp, "\\t\\", "tavorin", path, name, &err)) << err;
  umask(old);
  EXPECT_EQ(MaskWorkFileNames(name), "tavorin.<unique>.WK");
  EXPECT_EQ(path.str(), "\\t\\" + name);
  WriteTextLine(work, "body");
  ASSERT_TRUE(CloseText(work, &err));
  EXPECT_EQ(site.List("opened"), Lines{name});
  EXPECT_EQ(site.Read("opened/" + name), "body\r\n");
  struct stat st;
  ASSERT_EQ(lstat(site.Path("opened/" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(NameIsLocked(tmp, name));  // its run is alive: no later run takes it for a dead one's
  EXPECT_EQ(site.List("elsewhere"), Lines{});

  // The same name now also exists behind the link, where a removal by path would hit this file
  // instead.
  site.Write("elsewhere/" + name, "someone else's");
  RemoveRunFilesNow();
  EXPECT_EQ(site.List("opened"), Lines{});
  EXPECT_EQ(site.Read("elsewhere/" + name), "someone else's");
}
