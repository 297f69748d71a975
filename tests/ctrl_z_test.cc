// Ctrl-Z, the old end-of-file mark, in the operator's files and pipes: it
// ends the text only where nothing but line ends and further Ctrl-Z bytes
// follow it; text after it is refused with the file and the line, exit 1,
// and nothing is queued, so no part of a body is dropped without a word.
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

TEST_F(CtrlZTest, AFinalCtrlZEndsTheBodyAndOneWithTextAfterItIsRefused) {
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
    for (const bool piped : {false, true}) {
      SCOPED_TRACE(c.name + (piped ? " (pipe)" : " (file)"));
      site.Remove("spool/mqueue");
      site.Write("spool/mqueue/sequence.seq", "41\r\n");
      site.Write("body.txt", c.bytes);
      ToolResult r = piped ? Run({"-n", "local.test", "-f"}, c.bytes) : Run({"-n", "local.test", "-f", "body.txt"});
      if (c.refused_line == 0) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        Lines body = QueuedBody();
        ASSERT_GE(body.size(), c.body.size());
        EXPECT_EQ(Lines(body.begin(), body.begin() + static_cast<long>(c.body.size())), c.body);
        EXPECT_EQ(r.err, "");
        continue;
      }
      const std::string file = piped ? Sjis("標準入力") : "body.txt";
      EXPECT_EQ(r.status, 1);
      const Lines out = SplitCrLf(r.out);
      ASSERT_GE(out.size(), 2u);
      EXPECT_EQ(out[out.size() - 2], "tavorin: " + file + Sjis(" の " + std::to_string(c.refused_line) + kRefusal));
      EXPECT_EQ(out.back(), "tavorin: end");
      const std::string host = piped ? "standard input" : "body.txt";
      EXPECT_EQ(r.err, "tavorin: " + host + " line " + std::to_string(c.refused_line) +
                           ": text after Ctrl-Z (0x1A), which ends a file only at its end\n");
      EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});
      EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");
      EXPECT_EQ(site.List("tmp"), Lines{});
    }
  }
}

TEST_F(CtrlZTest, ACheckgroupsListCutByCtrlZIsRefusedNotSentShort) {
  // Sent short, the list would make a peer that carries checkgroups out remove the groups after the mark.
  site.Write("spool/news/lib/ACTIVE", "fj.a\tA.\r\nfj.b\tB.\r\n\x1A" "fj.c\tC.\r\nfj.d\tD.\r\n");
  ToolResult r = Run({"-C", "peer.example"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(Sjis(" の 3" + kRefusal)), std::string::npos) << r.out;
  EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});
}

TEST_F(CtrlZTest, TheSignatureAndTheOrganisationAreHeldToTheSameRule) {
  for (const auto& [path, dos] : std::vector<std::pair<std::string, std::string>>{
           {"home/SIGNATUR", "\\home\\SIGNATUR"}, {"spool/news/lib/ORGAN", "\\spool\\news\\lib\\ORGAN"}}) {
    SCOPED_TRACE(path);
    site.Write(path, "first\x1A" "rest\r\n");
    ToolResult r = Run({"-n", "local.test"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("tavorin: " + dos + Sjis(" の 1" + kRefusal)), std::string::npos) << r.out;
    EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});
    site.Write(path, "first\r\n\x1A\r\n");
    r = Run({"-n", "local.test"});
    EXPECT_EQ(r.status, 0) << r.out;
    site.Remove("spool/mqueue");
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    site.Remove(path);
  }
}

TEST_F(CtrlZTest, EntriesAfterACtrlZInTheSiteDefinitionAreRefusedNotDropped) {
  // Dropped, the signer after the mark would let the message go out unsigned.
  const std::string site_definition = site.Read("ETC/NETWORK.DEF");
  const long mark_line = static_cast<long>(SplitCrLf(site_definition).size()) + 1;
  site.Write("ETC/NETWORK.DEF", site_definition + "\x1A" "define     PGPsigner         operator@gw.example\r\n");
  ToolResult r = Run({"-n", "local.test"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("tavorin: \\ETC\\NETWORK.DEF" + Sjis(" の " + std::to_string(mark_line) + kRefusal)),
            std::string::npos)
      << r.out;
  EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});
  site.Write("ETC/NETWORK.DEF", site_definition + "\x1A\r\n");
  r = Run({"-n", "local.test"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}
