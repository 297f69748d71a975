#include "os/unnamed_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/tool_runner.h"

using UnnamedFileTest = SiteRootTest;

// The file is the run's alone: private, writable and readable again, and
// nothing is left in the directory while it is open or once it is closed.
TEST_F(UnnamedFileTest, IsAPrivateFileThatLeavesNoName) {
  Directory dir;
  int err = 0;
  ASSERT_TRUE(OpenHostDirectory(site.root(), dir, &err)) << err;
  // The file system's unnamed file, and the name unlinked at once where there is none.
  for (const auto create : {&CreateUnnamedFile, &CreateFileUnlinkedAtOnce}) {
    const int fd = create(dir, &err);
    ASSERT_GE(fd, 0) << err;
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(site.List("."), std::vector<std::string>{});
    ASSERT_TRUE(WriteAll(fd, "sorted runs", &err)) << err;
    char back[6] = {};
    std::size_t got = 0;
    ASSERT_TRUE(ReadSomeAt(fd, 7, back, 4, &got, &err)) << err;
    EXPECT_EQ(std::string(back, got), "runs");
    EXPECT_TRUE(CloseFile(fd, &err));
    EXPECT_EQ(site.List("."), std::vector<std::string>{});
  }
  // A directory that is gone is a refusal with its reason.
  site.MakeDir("gone");
  Directory gone;
  ASSERT_TRUE(OpenHostDirectory(site.root() + "/gone", gone, &err)) << err;
  site.Remove("gone");
  EXPECT_LT(CreateUnnamedFile(gone, &err), 0);
  EXPECT_NE(err, 0);
  err = 0;
  EXPECT_LT(CreateFileUnlinkedAtOnce(gone, &err), 0);
  EXPECT_EQ(err, ENOENT);
}
