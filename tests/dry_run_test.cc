// --dry-run through the built tool: it shows what the same command line
// queues (the envelope, and the article decoded for the terminal) and
// queues nothing, takes no number and leaves no file; a command line the
// real run refuses is refused the same way.
#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

// ISO-2022-JP to UTF-8 (ESC ( J read as ASCII), by the C library.
std::string Utf8FromJis(std::string jis) {
  for (std::size_t at = jis.find("\x1b(J"); at != std::string::npos; at = jis.find("\x1b(J", at)) jis[at + 2] = 'B';
  iconv_t cd = iconv_open("UTF-8", "ISO-2022-JP");
  std::string out(jis.size() * 4 + 16, '\0');
  char* src = jis.data();
  std::size_t src_left = jis.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

std::string MaskRandom(const std::string& text) {
  static const std::regex id(R"((Message-Id: <[A-Z]+\.[0-9]{2}[A-Z][a-z]{2}[0-9]{8})[0-9]{2}\.)");
  return std::regex_replace(text, id, "$1##.");
}

class DryRunTest : public StandardSiteTest {
 protected:
  void SetUp() override {
    StandardSiteTest::SetUp();
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    site.Write("spool/news/lib/ORGAN", CrLf({Sjis("山田商店")}));
    site.Write("home/SIGNATUR", CrLf({"-- ", Sjis("山田 太郎")}));
    site.Write("spool/news/lib/ACTIVE", CrLf({Sjis("local.test\t試験用")}));
    site.Write("body", CrLf({Sjis("本文です。"), "ascii"}));
    site.Write("art", CrLf({"From: guest@gw.site.example", "Newsgroups: local.test", "Distribution: local",
                            "Message-ID: <a.1@gw.site.example>", "", "text"}));
    site.Write("home/VELK.RC", CrLf({"alias hub news@relay.example"}));
  }
  ToolResult Run(const Lines& args) {
    std::map<std::string, std::string> env = site.StandardEnv();
    env["LANG"] = "C.UTF-8";
    env["FULLNAME"] = "山田 太郎";
    return site.Run(ToolRun{.args = args, .env = env, .faketime = "2026-12-20 10:00:00"});
  }
  // The names in mqueue but for the lock file, which every run takes its turn at.
  Lines QueueNames() const {
    Lines names;
    for (const std::string& name : site.List("spool/mqueue")) {
      if (name != "queue.lock") names.push_back(name);
    }
    return names;
  }
};

}  // namespace

TEST_F(DryRunTest, ShowsWhatTheSameCommandLineQueuesAndQueuesNothing) {
  const std::vector<Lines> commands = {
      {"-n", "local.test", "--description", "試験用", "--moderated"},
      {"-r", "local.test"},
      {"-C", "hub", "--serial", "7", "--scope", "local"},
      {"-I", "hub", "-f", "\\art"},
      {"-s", "peer.example", "-f", "\\body"},
      {"-q", "-d", "peer.example"},
      {"-c", "\\art"},
  };
  for (const Lines& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    site.Remove("spool/mqueue");
    site.Remove("spool/rqueue");
    site.MakeDir("spool/rqueue");
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    Lines dry_args = args;
    dry_args.push_back("--dry-run");
    const ToolResult dry = Run(dry_args);
    ASSERT_EQ(dry.status, 0) << dry.out << dry.err;
    // Nothing queued, no number taken, no file left.
    EXPECT_EQ(QueueNames(), Lines{"sequence.seq"});
    EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");
    EXPECT_EQ(site.List("tmp"), Lines{});
    EXPECT_EQ(site.List("spool/rqueue"), Lines{});

    const ToolResult real = Run(args);
    ASSERT_EQ(real.status, 0) << real.out << real.err;
    const std::string queue = args[0] == "-q" ? "rqueue" : "mqueue";
    const std::string txt = site.Read("spool/" + queue + "/42.txt");
    const std::string wrk = site.Read("spool/" + queue + "/42.wrk");
    EXPECT_NE(dry.out.find("would queue \\spool\\" + queue + "\\42.txt and .wrk (" + site.Path("spool/" + queue) +
                           "/42.txt and .wrk)\r\n"),
              std::string::npos)
        << dry.out;

    // The envelope, line for line.
    const std::size_t envelope = dry.out.find("tavorin: envelope:\r\n");
    const std::size_t article = dry.out.find("tavorin: article:\r\n");
    ASSERT_NE(envelope, std::string::npos);
    ASSERT_NE(article, std::string::npos);
    EXPECT_EQ(dry.out.substr(envelope + 20, article - envelope - 20), wrk);

    // The article: the queued one with its N prefixes gone and its Japanese
    // read back, the header's encoded-words as text.
    const std::string end = "tavorin: end\r\n";
    ASSERT_TRUE(dry.out.ends_with(end));
    const std::string shown = dry.out.substr(article + 19, dry.out.size() - article - 19 - end.size());
    std::string expected;
    const std::string utf8 = Utf8FromJis(txt.substr(txt.find("\r\n\r\n") + 4));
    for (std::size_t at = 0; at < utf8.size();) {
      const std::size_t eol = utf8.find("\r\n", at);
      expected += utf8.substr(at + 1, eol - at - 1) + "\r\n";
      at = eol + 2;
    }
    const std::string organization = "Organization: 山田商店\r\n";
    const std::string from = "From: guest@gw.site.example (山田 太郎)\r\n";
    EXPECT_NE(shown.find(organization), std::string::npos) << shown;
    EXPECT_NE(shown.find(from), std::string::npos) << shown;
    // The encoded lines as the queue holds them, in place of the decoded ones.
    std::string shown_encoded = shown;
    const std::size_t o = expected.find("Organization: ");
    const std::size_t f = expected.find("From: guest");
    ASSERT_NE(o, std::string::npos);
    ASSERT_NE(f, std::string::npos);
    shown_encoded.replace(shown_encoded.find(organization), organization.size(),
                          expected.substr(o, expected.find("\r\n", o) + 2 - o));
    shown_encoded.replace(shown_encoded.find(from), from.size(), expected.substr(f, expected.find("\r\n", f) + 2 - f));
    EXPECT_EQ(MaskRandom(shown_encoded), MaskRandom(expected));
  }
}

TEST_F(DryRunTest, AnAutomaticSerialIsShownAndNotStored) {
  for (int run = 0; run < 2; ++run) {
    const ToolResult dry = Run({"-C", "hub", "--serial", "auto", "--dry-run"});
    EXPECT_EQ(dry.status, 0);
    EXPECT_NE(dry.out.find("\r\nControl: checkgroups #2026122001\r\n"), std::string::npos) << dry.out;
  }
  EXPECT_EQ(QueueNames(), Lines{"sequence.seq"});
}

TEST_F(DryRunTest, ARefusalIsTheRealRunsRefusal) {
  site.Write("active-form", CrLf({"local.test 0000000001 0000000001 y"}));
  site.Write("other", CrLf({"From: other@gw.site.example", "Newsgroups: local.test", "Distribution: local",
                            "Message-ID: <b.1@gw.site.example>", "", "text"}));
  const std::vector<Lines> commands = {
      {"-C", "hub", "-f", "\\active-form"},            // exit 1: the list
      {"-c", "\\other"},                               // exit 1: not the operator's
      {"-n", "local..test"},                           // exit 64: the name
      {"-n", "local.test", "--description", "a\tb"},   // exit 64: the description
      {"-n", "local.test", "-f", "\\missing"},         // exit 1: no body file
  };
  for (const Lines& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    Lines dry_args = args;
    dry_args.insert(dry_args.begin(), "--dry-run");
    const ToolResult dry = Run(dry_args);
    const ToolResult real = Run(args);
    EXPECT_NE(real.status, 0);
    EXPECT_EQ(dry.status, real.status);
    EXPECT_EQ(dry.out, real.out);
    EXPECT_EQ(dry.err, real.err);
    EXPECT_EQ(QueueNames(), Lines{"sequence.seq"});
  }
}
