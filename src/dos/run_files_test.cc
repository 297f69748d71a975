#include "dos/run_files.h"
#include "dos/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace {

class RunFileTest : public SiteRootTest {
 protected:
  void SetUp() override {
    SiteRootTest::SetUp();
    site.MakeDir("q");
    int err = 0;
    ASSERT_TRUE(OpenDirectory("\\q\\", dir, &err)) << err;
  }
  Directory dir;
};

}  // namespace

TEST_F(RunFileTest, ANameGoesWithItsOwnerUnlessKeptAndAMoveHandsItOver) {
  site.Write("q/a", "a");
  site.Write("q/b", "b");
  site.Write("q/c", "c");
  {
    RunFile a, b;
    std::string why;
    ASSERT_TRUE(a.Own(dir, "a", &why)) << why;
    ASSERT_TRUE(b.Own(dir, "b", &why)) << why;
    b.Keep();
    RunFile c;
    ASSERT_TRUE(c.Own(dir, "c", &why)) << why;
    RunFile moved = std::move(c);
    EXPECT_FALSE(c.owned());
    EXPECT_TRUE(moved.owned());
  }
  EXPECT_FALSE(site.Exists("q/a"));
  EXPECT_TRUE(site.Exists("q/b"));
  EXPECT_FALSE(site.Exists("q/c"));
}

// Going out of scope, a name is removed only while it leads to the file the
// run made; Remove() takes the name whatever stands there (a name of the
// run's own, such as a temporary's).
TEST_F(RunFileTest, AFileSomeoneElsePutInItsPlaceStaysUnlessTheNameIsRemoved) {
  std::string why;
  site.Write("q/t", "ours");
  {
    RunFile t;
    ASSERT_TRUE(t.Own(dir, "t", &why)) << why;
    // Moved aside, not removed: a new file could get the freed inode's number.
    ASSERT_EQ(rename(site.Path("q/t").c_str(), site.Path("q/t.ours").c_str()), 0);
    site.Write("q/t", "theirs");
  }
  EXPECT_EQ(site.Read("q/t"), "theirs");
  RunFile t;
  ASSERT_TRUE(t.Own(dir, "t", &why)) << why;
  site.Remove("q/t");
  site.Write("q/t", "planted");
  t.Remove();
  EXPECT_FALSE(site.Exists("q/t"));
}

// Every slot taken, or a path too long for one: the name is not the run's,
// and the caller hears why, in one line that names the file.
TEST_F(RunFileTest, ANameThatCannotBeRegisteredIsRefusedWithTheReason) {
  std::vector<RunFile> held(8);
  std::string why;
  for (std::size_t i = 0; i < held.size(); ++i) {
    ASSERT_TRUE(held[i].Own(dir, "n" + std::to_string(i), &why)) << why;
  }
  RunFile more;
  EXPECT_FALSE(more.Own(dir, "n8", &why));
  EXPECT_FALSE(more.owned());
  EXPECT_EQ(why, dir.PathOf("n8") + " cannot be removed at the run's end: the run already owns 8 files");
  held.clear();
  EXPECT_TRUE(more.Own(dir, "n8", &why)) << why;  // slots come back as their owners go
  more.Keep();

  Directory far;
  far.host = std::string(4200, 'x');  // only the path is too long; the descriptor is this directory's
  far.fd = dir.fd;
  EXPECT_FALSE(more.Own(far, "n", &why));
  EXPECT_NE(why.find("cannot be removed at the run's end: its path is longer than 4095 bytes"), std::string::npos)
      << why;
  far.fd = -1;  // not ours to close
}
