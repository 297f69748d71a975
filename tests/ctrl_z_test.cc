// Ctrl-Z, the old end-of-file mark, in the operator's files and pipes: it
// ends the text only where nothing but line ends and further Ctrl-Z bytes
// follow it; text after it is refused with the file and the line, exit 1,
// and nothing is queued, so no part of a body is dropped without a word.
// The composer's table of files runs in process (compose/composer_test);
// here are a real pipe, main's printing and its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kRefusal = " 行目の Ctrl-Z の後にまだテキストがあります.";

class CtrlZTest : public StandardSiteTest {
 protected:
  void SetUp() override {
    StandardSiteTest::SetUp();
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    site.Write("spool/news/lib/ORGAN", "Example\r\n");
  }
  ToolResult Run(const Lines& args, const std::string& input = "") {
    return site.Run(ToolRun{.args = args, .env = site.StandardEnv(), .input = input});
  }
  // The body lines queued in 42.txt (after the empty line that ends the article's header).
  Lines QueuedBody() const {
    const Lines lines = SplitCrLf(site.Read("spool/mqueue/42.txt"));
    Lines body;
    bool in_body = false;
    for (const std::string& line : lines) {
      if (in_body) body.push_back(line);
      if (line == "N") in_body = true;
    }
    return body;
  }
};

}  // namespace

TEST_F(CtrlZTest, APipedBodyEndsAtAFinalCtrlZAndOneWithTextAfterItIsRefused) {
  struct Case { std::string name; std::string bytes; Lines body; long refused_line; };
  const std::vector<Case> cases = {
      {"final mark", "one\r\ntwo\r\n\x1A", {"None", "Ntwo"}, 0},
      {"mark, line ends, marks", "one\r\ntwo\r\n\x1A\r\n\r\n\x1A\x1A\n", {"None", "Ntwo"}, 0},
      {"mark at the end of the last line", "one\r\ntwo\x1A", {"None", "Ntwo"}, 0},
      {"text after the mark", "one\r\ntwo\r\n\x1A" "three\r\n", {}, 3},
      {"mark inside a line", "one\r\ntw\x1Ao\r\n", {}, 2},
      {"a blank after the mark", "one\r\n\x1A\r\n \r\n", {}, 2},
      {"LF line ends", "one\ntwo\n\x1A\nthree\n", {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site.Remove("spool/mqueue");
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    ToolResult r = Run({"-n", "local.test", "-f"}, c.bytes);
    if (c.refused_line == 0) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      Lines body = QueuedBody();
      ASSERT_GE(body.size(), c.body.size());
      EXPECT_EQ(Lines(body.begin(), body.begin() + static_cast<long>(c.body.size())), c.body);
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(r.status, 1);
    const Lines out = SplitCrLf(r.out);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], "tavorin: " + Sjis("標準入力 の " + std::to_string(c.refused_line) + kRefusal));
    EXPECT_EQ(out.back(), "tavorin: end");
    EXPECT_EQ(r.err, "tavorin: standard input line " + std::to_string(c.refused_line) +
                         ": text after Ctrl-Z (0x1A), which ends a file only at its end\n");
    EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});
    EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");
    EXPECT_EQ(site.List("tmp"), Lines{});
  }
}

// A body file refused: main prints the line and the end, the Linux path on
// standard error, and exits with 1.
TEST_F(CtrlZTest, ABodyFileWithTextAfterACtrlZEndsTheRunWithStatusOne) {
  site.Write("body.txt", "one\r\ntwo\r\n\x1A" "three\r\n");
  ToolResult r = Run({"-n", "local.test", "-f", "body.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, CrLf({"tavorin: start", "tavorin: body.txt" + Sjis(" の 3" + kRefusal), "tavorin: end"}));
  EXPECT_EQ(r.err, "tavorin: body.txt line 3: text after Ctrl-Z (0x1A), which ends a file only at its end\n");
  EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});
  EXPECT_EQ(site.List("tmp"), Lines{});
}

TEST_F(CtrlZTest, EntriesAfterACtrlZInTheSiteDefinitionAreRefusedNotDropped) {
  // Dropped, the signer after the mark would let the message go out unsigned.
  const std::string site_definition = site.Read("ETC/NETWORK.DEF");
  const long mark_line = static_cast<long>(SplitCrLf(site_definition).size()) + 1;
  site.Write("ETC/NETWORK.DEF", site_definition + "\x1A" "define     PGPsigner         operator@gw.example\r\n");
  ToolResult r = Run({"-n", "local.test"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, CrLf({"tavorin: \\ETC\\NETWORK.DEF" + Sjis(" の " + std::to_string(mark_line) + kRefusal),
                         "tavorin: end"}));
  EXPECT_EQ(r.err, "tavorin: " + site.Path("ETC/NETWORK.DEF") + " line " + std::to_string(mark_line) +
                       ": text after Ctrl-Z (0x1A), which ends a file only at its end\n");
  EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});
  site.Write("ETC/NETWORK.DEF", site_definition + "\x1A\r\n");
  r = Run({"-n", "local.test"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}
