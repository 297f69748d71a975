/*
 * Builds small directory trees with and without an executable rnews and checks which path the
 * search returns.
 */
#include "receive/rnews_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/tool_runner.h"

namespace {

// The execute bits set these files apart from plain/rnews, which the search has to pass over.
void MakeProgram(const TempSite& site, const std::string& rel) {
  site.Write(rel, "#!/bin/sh\nexit 0\n");
  chmod(site.Path(rel).c_str(), 0755);
}

}  // namespace

TEST(RnewsLookupTest, PathFirstThenTheNewsServersDirectory) {
  TempSite site;
  MakeProgram(site, "a/rnews");
  MakeProgram(site, "b/rnews");
  MakeProgram(site, "news/rnews");
  site.Write("plain/rnews", "not executable");
  // Directories normally carry execute permission too, so this checks that one named rnews is not
  // taken for a program.
  site.MakeDir("dir/rnews");
  const std::string a = site.Path("a"), b = site.Path("b"), news = site.Path("news");
  const std::string plain = site.Path("plain"), dir = site.Path("dir"), none = site.Path("none");

  EXPECT_EQ(FindRnews(a + ":" + b, news), a + "/rnews");
  // An entry that ends in a slash gets no second one: "b/" gives b/rnews.
  EXPECT_EQ(FindRnews(b + "/:" + a, news), b + "/rnews");
  EXPECT_EQ(FindRnews(plain + ":" + dir + ":" + b, news), b + "/rnews");
  EXPECT_EQ(FindRnews(none, news), news + "/rnews");
  EXPECT_EQ(FindRnews("", news), news + "/rnews");
  EXPECT_EQ(FindRnews(none, none), "");
}

TEST(RnewsLookupTest, EmptyAndRelativePathEntriesAreNeverSearched) {
  TempSite site;
  MakeProgram(site, "rnews");
  MakeProgram(site, "sub/rnews");
  const std::filesystem::path before = std::filesystem::current_path();
  // From here "." and "sub" would both reach an executable rnews, so an empty result shows that
  // they were skipped.
  std::filesystem::current_path(site.root());
  EXPECT_EQ(FindRnews(":.:sub::", site.Path("none")), "");
  std::filesystem::current_path(before);
}
