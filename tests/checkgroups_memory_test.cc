// A checkgroups list too long to keep its groups in memory, through the built
// tool: a group listed twice is still found with its lines, the peak memory
// does not grow with the list, and a scratch file that cannot be written
// refuses the run as a full disk does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/skip.h"
#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

class CheckgroupsMemoryTest : public StandardSiteTest {
 protected:
  void SetUp() override {
    StandardSiteTest::SetUp();
    site.Write("spool/news/lib/ORGAN", "Example Co.\r\n");
    // A site without an article size limit: the list is as long as the test makes it.
    site.Write("ETC/NETWORK.DEF", "define     tavorin.MaxArticleSize 0\r\n" + site.Read("ETC/NETWORK.DEF"));
  }
  // The list is written to \body first (streamed: this process stays small).
  ToolResult Run(long file_size_limit = -1, const std::string& measured_in = "") {
    site.Remove("spool/mqueue");
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    std::map<std::string, std::string> env = site.StandardEnv();
    // Under AddressSanitizer freed memory is held back for a while: not here.
    env["ASAN_OPTIONS"] = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    ToolRun run{.args = {"-C", "peer.example", "-f", "\\body"}, .env = env, .faketime = "2026-12-20 10:00:00",
                .file_size_limit = file_size_limit, .timeout_ms = 60000};
    if (!measured_in.empty()) {
      // The tool's own peak, apart from this process's (a child's count
      // starts with what it shared of its parent).
      run.args.insert(run.args.begin(), {"-f", "%M", "-o", measured_in, run.binary});
      run.binary = "/usr/bin/time";
    }
    return site.Run(run);
  }
  // "<group>\t<description>" lines, group i named "local.g<i>" unless `again`
  // has line i name an earlier line's group.
  void WriteList(std::size_t lines, const std::vector<std::pair<std::size_t, std::size_t>>& again = {}) const {
    std::ofstream out(site.Path("body"), std::ios::binary);
    std::string line;
    for (std::size_t i = 1; i <= lines; ++i) {
      std::size_t group = i;
      for (const auto& [first, later] : again) {
        if (later == i) group = first;
      }
      line = "local.g" + std::to_string(group) + "\tGroup.\r\n";
      out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
  }
  bool NothingQueued() const {
    for (const std::string& name : site.List("spool/mqueue")) {
      if (name.ends_with(".txt") || name.ends_with(".wrk")) return false;
    }
    return true;
  }
};

std::string Refusal(std::size_t line, const std::string& fault) {
  return CrLf({"tavorin: start",
               "tavorin: \\body" + Sjis(" の ") + std::to_string(line) + Sjis(" 行目は checkgroups の行ではありません (") +
                   fault + ")",
               "tavorin: end"});
}

}  // namespace

// Far more groups than are held in memory (their fingerprints go to runs in
// a scratch file): the first line that names a group again is refused with
// the same words as in a short list, and the run leaves nothing behind.
TEST_F(CheckgroupsMemoryTest, AGroupListedTwiceInALongListIsFoundByItsLines) {
  struct Case {
    std::size_t lines;
    std::vector<std::pair<std::size_t, std::size_t>> again;  // line `later` names line `first`'s group
    std::size_t refused;                                      // 0: queued
    std::size_t first;
  };
  const std::vector<Case> cases = {
      {5, {{2, 5}}, 5, 2},
      {200000, {}, 0, 0},
      {200000, {{150000, 190000}, {7, 180001}, {33000, 199999}}, 180001, 7},
      {200000, {{1, 2}, {3, 200000}}, 2, 1},
      {200000, {{199998, 199999}}, 199999, 199998},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines, refused at " + std::to_string(c.refused));
    WriteList(c.lines, c.again);
    const ToolResult r = Run();
    if (c.refused == 0) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_FALSE(NothingQueued());
    } else {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.out, Refusal(c.refused, "\"local.g" + std::to_string(c.first) + "\" is listed twice (first on line " +
                                              std::to_string(c.first) + ")"));
      EXPECT_TRUE(NothingQueued());
    }
    EXPECT_EQ(site.List("tmp"), Lines{});
  }
}

// The groups of a long list are kept in a scratch file, not in memory: the
// run's peak is a one-line list's, and under 4 MB.
TEST_F(CheckgroupsMemoryTest, APeakMemoryThatDoesNotGrowWithTheList) {
  if (access("/usr/bin/time", X_OK) != 0) SKIP_PROMISE("/usr/bin/time is missing: run scripts/install-deps");
  long peak[2] = {0, 0};
  const std::size_t lines[2] = {1, 1500000};  // about 34 MB
  for (int k = 0; k < 2; ++k) {
    WriteList(lines[k]);
    const std::string measured = site.Path("peak");
    const ToolResult r = Run(-1, measured);
    ASSERT_EQ(r.status, 0) << r.err;
    peak[k] = std::stol(site.Read("peak"));
  }
  std::cout << "peak " << peak[0] << " KB for one group, " << peak[1] << " KB for " << lines[1] << "\n";
  EXPECT_GT(peak[0], 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_UNDEFINED__)
  // What the groups need beyond the run's own: the memory held for them and the search's table.
  EXPECT_LT(peak[1] - peak[0], 1024) << peak[0] << " KB for one group, " << peak[1] << " KB for " << lines[1];
  EXPECT_LT(peak[1], 4 * 1024);
#else
  // The sanitizers' allocator keeps more of what was freed; still far less
  // than the 12 MB the fingerprints alone would take in memory.
  EXPECT_LT(peak[1] - peak[0], 6 * 1024) << peak[0] << " KB for one group, " << peak[1] << " KB for " << lines[1];
#endif
}

// A scratch file that cannot be written (here the file size limit, as a full
// disk) ends the run as a work file that cannot be: run-time error 101, and
// nothing queued, whatever the list holds.
TEST_F(CheckgroupsMemoryTest, AScratchFileThatCannotBeWrittenIsADiskWriteError) {
  // Short lines: the work file (about 12 bytes a line) fits under the limit,
  // the runs (16 bytes a line) do not.
  std::string body;
  for (int i = 0; i < 100000; ++i) body += "l.g" + std::to_string(i) + "\tx\r\n";
  site.Write("body", body);
  const ToolResult r = Run(static_cast<long>(body.size()) + 4096);
  EXPECT_EQ(r.status, 101) << r.err;
  EXPECT_TRUE(r.err.starts_with("tavorin: run-time error 101: writing " + site.Path("tmp/(the list's unnamed scratch file)")))
      << r.err;
  EXPECT_TRUE(r.err.ends_with(" failed: File too large\n")) << r.err;
  EXPECT_TRUE(NothingQueued());
  EXPECT_EQ(site.List("tmp"), Lines{});
}
