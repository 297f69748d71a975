#include "dos/dos_path.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/tool_runner.h"

using DosPathTest = SiteRootTest;

TEST_F(DosPathTest, AbsolutePathsLieUnderTheRootAndDropTheDrive) {
  std::string r = site.root();
  EXPECT_EQ(HostPath("\\spool\\mqueue\\1.txt"), r + "/spool/mqueue/1.txt");
  EXPECT_EQ(HostPath("C:\\spool"), r + "/spool");
  EXPECT_EQ(HostPath("c:/spool/x"), r + "/spool/x");
  EXPECT_EQ(HostPath("/etc/news"), r + "/etc/news");
  EXPECT_EQ(HostPath("\\"), r + "/");
  EXPECT_EQ(HostPath("VELK.RC"), "VELK.RC");
  EXPECT_EQ(HostPath("B:SIGNATUR"), "SIGNATUR");
  EXPECT_EQ(HostPath(""), "");
  unsetenv("TAVORIN_ROOT");
  EXPECT_EQ(HostPath("\\etc\\news"), "/etc/news");
}

TEST_F(DosPathTest, NamesMatchIgnoringCaseWhenTheExactNameIsMissing) {
  site.Write("ETC/network.def", "a");
  site.Write("Spool/MQueue/x", "b");
  std::string r = site.root();
  EXPECT_EQ(HostPath("\\ETC\\NETWORK.DEF"), r + "/ETC/network.def");
  EXPECT_EQ(HostPath("\\spool\\mqueue\\X"), r + "/Spool/MQueue/x");
  // a missing name keeps the spelling it was given
  EXPECT_EQ(HostPath("\\spool\\rqueue\\1.txt"), r + "/Spool/rqueue/1.txt");
}

TEST_F(DosPathTest, TheExactNameWinsThenTheFirstInByteOrder) {
  site.Write("d/Abc", "1");
  site.Write("d/aBC", "2");
  site.Write("d/abc", "3");
  std::string r = site.root();
  EXPECT_EQ(HostPath("\\d\\abc"), r + "/d/abc");
  EXPECT_EQ(HostPath("\\d\\ABC"), r + "/d/Abc");
}
