#include "queue/queue_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/process_end.h"
#include "platform/random.h"
#include "rterr/runtime_errors.h"
#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

ClockReading FixedClock() { return ClockReading{1994, 12, 5, 1, 8, 7, 6, 0}; }

int g_draws = 0;
int FixedRandom() { return g_draws++ % 2 == 0 ? 7 : 23; }

const Lines kMailHeader = {
    "Date: Mon, 5 Dec 94 08:07:06 +0900",
    "From: tavorin@gw.site.example",
    "Message-Id: <GUEST.94Dec0508070607.42@gw.site.example>",
    "Subject: from tavorin",
    "To: rnews@peer.example",
    "",
};

const Lines kNewgroupWorkFile = {"Newsgroups: local.test", "Subject: test", "From: guest@gw.site.example",
                              "", "first line", "second line"};

Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class QueueWriterTest : public InProcessSiteTest {
 protected:
  void SetUp() override {
    InProcessSiteTest::SetUp();
    SetClockSource(FixedClock);
    g_draws = 0;
    SetRandomSource(FixedRandom);
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
  }

  // Queues `work` into mqueue for peer.example; the lines of the queued article (after the mail header).
  Lines QueueAndReadArticle(const Lines& work, const std::string& work_bytes_suffix = "") {
    site.Write("tmp/tavorin.wk", CrLf(work) + work_bytes_suffix);
    QueueArticle(false, "\\tmp\\tavorin.wk", "peer.example");
    Lines all = SplitCrLf(site.Read("spool/mqueue/42.txt"));
    if (all.size() < kMailHeader.size()) return all;
    EXPECT_EQ(Lines(all.begin(), all.begin() + 6), kMailHeader);
    return Lines(all.begin() + 6, all.end());
  }
};

}  // namespace

TEST_F(QueueWriterTest, AWorkFileBecomesTheMailQueuePairByteForByte) {
  site.Write("tmp/tavorin.wk", CrLf(kNewgroupWorkFile));
  QueueArticle(false, "\\tmp\\tavorin.wk", "peer.example");
  EXPECT_EQ(site.Read("spool/mqueue/42.txt"),
            CrLf(Join(kMailHeader, {"NNewsgroups: local.test", "NSubject: test",
                                    "NFrom: guest@gw.site.example", "NPath: tavorin",
                                    "NDistribution: local", "NDate: Mon, 5 Dec 94 08:07:06 +0900",
                                    "NMessage-Id: <GUEST.94Dec0508070623.42@gw.site.example>",
                                    "NLines: 2", "N", "Nfirst line", "Nsecond line"})));
  EXPECT_EQ(site.Read("spool/mqueue/42.wrk"),
            CrLf({"peer.example", "tavorin@gw.site.example", "rnews@peer.example"}));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "42\r\n");
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"42.txt", "42.wrk", "queue.lock", "sequence.seq"}));
  EXPECT_EQ(site.Read("tmp/tavorin.wk"), CrLf(kNewgroupWorkFile));  // only read
}

TEST_F(QueueWriterTest, AWorkFileBecomesTheRelayQueuePairByteForByte) {
  site.Write("tmp/tavorin.wk", CrLf(kNewgroupWorkFile));
  QueueArticle(true, "\\tmp\\tavorin.wk", "peer.example");
  EXPECT_EQ(site.Read("spool/rqueue/42.txt"),
            CrLf(Join(Join({"Received: by gw.site.example ; 4 Dec 94 23:07:06 UT"}, kMailHeader),
                      {"NNewsgroups: local.test", "NSubject: test", "NFrom: guest@gw.site.example",
                       "NPath: tavorin", "NDistribution: local", "NDate: Mon, 5 Dec 94 08:07:06 +0900",
                       "NMessage-Id: <GUEST.94Dec0508070623.42@gw.site.example>", "NLines: 2", "N",
                       "Nfirst line", "Nsecond line"})));
  EXPECT_EQ(site.Read("spool/rqueue/42.wrk"), CrLf({"From: tavorin@gw.site.example", "To: rnews@peer.example"}));
  EXPECT_EQ(site.List("spool/rqueue"), (Lines{"42.txt", "42.wrk"}));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "42\r\n");
}

TEST_F(QueueWriterTest, ArticleLinesAreConvertedToJis) {
  EXPECT_EQ(QueueAndReadArticle({"Subject: " + Sjis("日本"), "", Sjis("こんにちは") + " \xB6"}),
            (Lines{"NSubject: \x1b$BF|K\\\x1b(J", "NPath: tavorin", "NNewsgroups: local",
                   "NDistribution: local", "NFrom: tavorin@gw.site.example",
                   "NDate: Mon, 5 Dec 94 08:07:06 +0900",
                   "NMessage-Id: <GUEST.94Dec0508070623.42@gw.site.example>", "NLines: 1", "N",
                   "N\x1b$B$3$s$K$A$O\x1b(J \x1b$B%+\x1b(J"}));
}

TEST_F(QueueWriterTest, EachSubstituteIsReportedWhereTheOperatorWroteIt) {
  // Body lines 1-2 come from line 5 on of body.txt, line 4 from line 2 of the
  // signature; lines 3 and 5 from nowhere known.
  BodySources sources;
  AddBodySource(sources, 1, 1, "body.txt", 5);
  AddBodySource(sources, 2, 1, "body.txt", 6);
  AddBodySource(sources, 4, 1, "\\home\\SIGNATUR", 2);
  ASSERT_EQ(sources.size(), 2u);  // the two lines of body.txt are one span
  site.Write("tmp/tavorin.wk", CrLf({"Subject: \xF0\x40", "", "a\xFA\x40", "ok", "\x80", "\xFB\xFC",
                                     "\xED\x40\xED\x41"}));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(QueueArticle(false, "\\tmp\\tavorin.wk", "peer.example", sources));
  std::string warnings = testing::internal::GetCapturedStderr();
  const std::string tail = " has no JIS X 0208 character, sent as U+3013\n";
  EXPECT_EQ(warnings, "tavorin: warning: article header line 1: Shift-JIS 0xF040" + tail +
                          "tavorin: warning: body.txt line 5: Shift-JIS 0xFA40" + tail +
                          "tavorin: warning: article body line 3: Shift-JIS 0x80" + tail +
                          "tavorin: warning: \\home\\SIGNATUR line 2: Shift-JIS 0xFBFC" + tail +
                          "tavorin: warning: article body line 5: Shift-JIS 0xED40" + tail +
                          "tavorin: warning: article body line 5: Shift-JIS 0xED41" + tail);
  Lines article = SplitCrLf(site.Read("spool/mqueue/42.txt"));
  EXPECT_EQ(Lines(article.end() - 6, article.end()),
            (Lines{"N", "Na\x1b$B\".\x1b(J", "Nok", "N\x1b$B\".\x1b(J", "N\x1b$B\".\x1b(J",
                   "N\x1b$B\".\".\x1b(J"}));
}

TEST_F(QueueWriterTest, NoByteOfTheMailHeaderIsEightBit) {
  // A user name in Shift-JIS goes into both Message-Id lines; ﾀ is widened, 0xFA40 substituted.
  setenv("USER", "\xC0\xFA\x40", 1);
  site.Write("tmp/tavorin.wk", CrLf({"Subject: x", "", "body"}));
  testing::internal::CaptureStderr();
  QueueArticle(false, "\\tmp\\tavorin.wk", "peer.example");
  std::string warnings = testing::internal::GetCapturedStderr();
  const std::string tail = ": Shift-JIS 0xFA40 has no JIS X 0208 character, sent as U+3013\n";
  EXPECT_EQ(warnings, "tavorin: warning: mail header line 3" + tail + "tavorin: warning: article header line 7" + tail);
  std::string txt = site.Read("spool/mqueue/42.txt");
  for (unsigned char b : txt) ASSERT_LT(b, 0x80);
  EXPECT_NE(txt.find("\r\nMessage-Id: <\x1b$B%?\".\x1b(J.94Dec0508070607.42@gw.site.example>\r\n"), std::string::npos);
}

namespace {

// No ESC $ B or ESC $ @ after the line's last ESC ( J or ESC ( B.
bool EndsInOneByteMode(const std::string& line) {
  std::size_t last_two = std::string::npos, last_one = std::string::npos;
  for (const char* seq : {"\x1b$B", "\x1b$@"}) {
    const std::size_t at = line.rfind(seq);
    if (at != std::string::npos && (last_two == std::string::npos || at > last_two)) last_two = at;
  }
  for (const char* seq : {"\x1b(J", "\x1b(B"}) {
    const std::size_t at = line.rfind(seq);
    if (at != std::string::npos && (last_one == std::string::npos || at > last_one)) last_one = at;
  }
  return last_two == std::string::npos || (last_one != std::string::npos && last_one > last_two);
}

}  // namespace

TEST_F(QueueWriterTest, EveryArticleLineEndsInOneByteMode) {
  std::string kanji_255, kanji_400;  // 127 characters and a lead byte; 200 characters (the reader keeps 255 bytes)
  for (int i = 0; i < 127; ++i) kanji_255 += Sjis("山");
  for (int i = 0; i < 200; ++i) kanji_400 += Sjis("山");
  kanji_255 += "\x8e";
  const Lines article = QueueAndReadArticle({"Subject: " + kanji_255.substr(0, 240), "", kanji_255, kanji_400,
                                             Sjis("日本") + std::string(250, 'a')});
  ASSERT_EQ(article.size(), 12u);
  for (const std::string& line : article) {
    const std::size_t two_byte = line.rfind("\x1b$B");
    EXPECT_TRUE(two_byte == std::string::npos || line.find("\x1b(J", two_byte) != std::string::npos) << line;
    EXPECT_TRUE(EndsInOneByteMode(line)) << line;
  }
  // The same lines as cut at 255 bytes, then converted whole.
  EXPECT_EQ(article[9], article[10]);
  EXPECT_EQ(article[11], "N\x1b$BF|K\\\x1b(J" + std::string(250, 'a'));
}

// Escape sequences the operator's text holds are copied; a line they leave in
// two-byte mode is closed with ESC ( J, in the header and the body, short or long.
TEST_F(QueueWriterTest, ALineLeftInTwoByteModeByItsOwnEscapesEndsInOneByteMode) {
  const std::string open = "\x1b$B", close = "\x1b(J";
  struct Case { const char* what; std::string line, sent; };
  const std::vector<Case> cases = {
      {"closed with ESC ( B", open + "$3$s" + "\x1b(B ok", open + "$3$s" + "\x1b(B ok"},
      {"closed with ESC ( J", open + "$3$s" + close, open + "$3$s" + close},
      {"left open", "text " + open + "$3$s", "text " + open + "$3$s" + close},
      {"ESC $ @ left open", "\x1b$@$3$s", "\x1b$@$3$s" + close},
      {"ESC at the end", "text\x1b", "text\x1b"},
      {"ESC at the end of an open line", open + "$3\x1b", open + "$3\x1b" + close},
      {"open, then Shift-JIS", open + "ab" + Sjis("日本"), open + "ab" + "\x1b$BF|K\\" + close},
      {"254 bytes left open", open + std::string(251, 'a'), open + std::string(251, 'a') + close},
      {"255 bytes left open, converted whole", open + std::string(252, 'a'), open + std::string(252, 'a') + close},
  };
  Lines work = {"Subject: x", "X-Text: " + cases[2].line, ""};
  for (const Case& c : cases) work.push_back(c.line);
  const Lines article = QueueAndReadArticle(work);
  ASSERT_EQ(article.size(), 10 + cases.size());
  EXPECT_EQ(article[1], "NX-Text: " + cases[2].sent);
  for (std::size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(article[10 + k], "N" + cases[k].sent) << cases[k].what;
  for (const std::string& line : article) {
    EXPECT_TRUE(EndsInOneByteMode(line)) << line;
    for (unsigned char b : line) ASSERT_LT(b, 0x80) << line;
  }
}

TEST_F(QueueWriterTest, HeaderDetection) {
  struct Case { Lines work; Lines article; };
  const std::string long_line(255, 'x');
  for (const Case& c : {
           // All seven, in any letter case: only the count is added.
           Case{{"PATH: a", "newsgroups: b", "Distribution: c", "FROM: d", "subject: e", "Message-ID: f",
                 "DATE: g", "", "body"},
                {"NPATH: a", "Nnewsgroups: b", "NDistribution: c", "NFROM: d", "Nsubject: e",
                 "NMessage-ID: f", "NDATE: g", "NLines: 1", "N", "Nbody"}},
           // No space after the colon, or a tab there, does not count; body lines are never headers.
           Case{{"Path: a", "Newsgroups: b", "Distribution: c", "From: d", "Subject:x", "Date:\tg",
                 "Message-Id: f", "", "Date: body", "", "Subject: y", ""},
                {"NPath: a", "NNewsgroups: b", "NDistribution: c", "NFrom: d", "NSubject:x", "NDate:\tg",
                 "NMessage-Id: f", "NSubject: none", "NDate: Mon, 5 Dec 94 08:07:06 +0900", "NLines: 4", "N",
                 "NDate: body", "N", "NSubject: y", "N"}},
           // A 255-byte line is copied whole behind its "N", in the header as in the body.
           Case{{"Path: a", "Newsgroups: b", "Distribution: c", "From: d", "Subject: e", "Date: g",
                 "Message-Id: f", "X-Long: " + long_line.substr(8), "", long_line},
                {"NPath: a", "NNewsgroups: b", "NDistribution: c", "NFrom: d", "NSubject: e", "NDate: g",
                 "NMessage-Id: f", "NX-Long: " + long_line.substr(8), "NLines: 1", "N", "N" + long_line}},
       }) {
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    site.Remove("spool/mqueue/42.txt");
    site.Remove("spool/mqueue/42.wrk");
    g_draws = 0;
    EXPECT_EQ(QueueAndReadArticle(c.work), c.article) << c.work[0];
  }
}

TEST_F(QueueWriterTest, WorkFileShapes) {
  const std::string own = "Received: by gw.site.example ; 4 Dec 94 23:00:00 UT";
  const Lines all = {"Path: a", "Newsgroups: b", "Distribution: c", "From: d", "Subject: e", "Date: g",
                     "Message-Id: f"};
  struct Case { const char* name; Lines work; Lines article; };
  for (const Case& c : {
           Case{"no empty line", {"Subject: x", "more"}, {"NSubject: x", "Nmore"}},
           Case{"empty file", {}, {}},
           Case{"own Received lines",
                Join(all, {own, own, "received: by gw.site.example ; x", "Received: by peer.example ; x", "",
                           own}),
                Join({"NPath: a", "NNewsgroups: b", "NDistribution: c", "NFrom: d", "NSubject: e", "NDate: g",
                      "NMessage-Id: f"},
                     {"N" + own, "Nreceived: by gw.site.example ; x", "NReceived: by peer.example ; x",
                      "NLines: 1", "N", "N" + own})},
           Case{"own Received line before the empty line",
                Join(all, {own, "", "b"}),
                {"NPath: a", "NNewsgroups: b", "NDistribution: c", "NFrom: d", "NSubject: e", "NDate: g",
                 "NMessage-Id: f", "NLines: 1", "N", "Nb"}},
           Case{"own Received line at the very end",
                Join(all, {own}),
                {"NPath: a", "NNewsgroups: b", "NDistribution: c", "NFrom: d", "NSubject: e", "NDate: g",
                 "NMessage-Id: f", "NLines: 0", "N"}},
       }) {
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    site.Remove("spool/mqueue/42.txt");
    site.Remove("spool/mqueue/42.wrk");
    g_draws = 0;
    EXPECT_EQ(QueueAndReadArticle(c.work), c.article) << c.name;
  }
}

TEST_F(QueueWriterTest, EmptyDestinationMeansTheSiteItself) {
  site.Write("tmp/tavorin.wk", CrLf(kNewgroupWorkFile));
  QueueArticle(false, "\\tmp\\tavorin.wk", "");
  EXPECT_EQ(SplitCrLf(site.Read("spool/mqueue/42.txt"))[4], "To: rnews@gw.site.example");
  EXPECT_EQ(site.Read("spool/mqueue/42.wrk"),
            CrLf({"gw.site.example", "tavorin@gw.site.example", "rnews@gw.site.example"}));
}

TEST_F(QueueWriterTest, ExistingQueueFilesAreNeverReplaced) {
  site.Write("tmp/tavorin.wk", CrLf(kNewgroupWorkFile));
  site.Write("spool/mqueue/42.TXT", "waiting");
  site.Write("spool/mqueue/43.Wrk", "orphan");
  QueueArticle(false, "\\tmp\\tavorin.wk", "peer.example");
  EXPECT_EQ(site.Read("spool/mqueue/42.TXT"), "waiting");
  EXPECT_EQ(site.Read("spool/mqueue/43.Wrk"), "orphan");
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"42.TXT", "43.Wrk", "44.txt", "44.wrk", "queue.lock", "sequence.seq"}));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "44\r\n");

  // Both queues draw from one series; the next message goes to the relay queue.
  QueueArticle(true, "\\tmp\\tavorin.wk", "peer.example");
  EXPECT_EQ(site.List("spool/rqueue"), (Lines{"45.txt", "45.wrk"}));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "45\r\n");

  // The series wraps past a taken 99999999.
  site.Write("spool/mqueue/sequence.seq", "99999998\r\n");
  site.Write("spool/mqueue/99999999.txt", "waiting");
  QueueArticle(false, "\\tmp\\tavorin.wk", "peer.example");
  EXPECT_TRUE(site.Exists("spool/mqueue/1.wrk"));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "1\r\n");
}

TEST_F(QueueWriterTest, MissingSequenceFileStartsAtTwo) {
  site.Remove("spool/mqueue/sequence.seq");
  site.Write("tmp/tavorin.wk", CrLf(kNewgroupWorkFile));
  QueueArticle(false, "\\tmp\\tavorin.wk", "peer.example");
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"2.txt", "2.wrk", "queue.lock", "sequence.seq"}));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "2\r\n");
}

TEST_F(QueueWriterTest, NoSiteNameQueuesNothing) {
  site.Write("ETC/NETWORK.DEF", CrLf({"directory SpoolDir \\spool"}));
  site.Write("tmp/tavorin.wk", CrLf(kNewgroupWorkFile));
  testing::internal::CaptureStdout();
  QueueArticle(false, "\\tmp\\tavorin.wk", "peer.example");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tavorin" + Sjis(": ドメイン名が取得出来ません.") + "\r\n");
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"sequence.seq"}));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");
}

// Failures end the process; each runs in a child whose standard output goes to a file.
using QueueWriterDeathTest = QueueWriterTest;

namespace {

// `squat`: a directory the child puts where its own temporary for that queue
// file will be ("spool/mqueue/42.wrk" stands for 42.wrk.<pid>.tmp), which no
// clean-up can remove.
void QueueInChild(const std::string& stdout_path, bool relay, const char* work, long file_size_limit,
                  const std::string& squat = "") {
  if (!squat.empty()) {
    const std::string root = std::getenv("TAVORIN_ROOT");
    mkdir((root + "/" + squat + "." + std::to_string(getpid()) + ".tmp").c_str(), 0755);
  }
  PrepareProcess();
  InstallErrorReporter();
  int fd = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  dup2(fd, 1);
  if (file_size_limit >= 0) {
    rlimit lim{};
    lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(file_size_limit);
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  QueueArticle(relay, work, "peer.example");
  EndProcess(0);
}

}  // namespace

TEST_F(QueueWriterDeathTest, FullDiskWhileTheTextFileIsWritten) {
  Lines work = kNewgroupWorkFile;
  for (int i = 0; i < 200; ++i) work.push_back("body line " + std::to_string(i));
  site.Write("tmp/tavorin.wk", CrLf(work));
  const std::string out = site.Path("stdout");
  EXPECT_EXIT(QueueInChild(out, false, "\\tmp\\tavorin.wk", 1000), ::testing::ExitedWithCode(101),
              "run-time error 101");
  EXPECT_EQ(site.Read("stdout"), Sjis("ディスク書き込みエラ−") + "\r\n");
  EXPECT_FALSE(site.Exists("spool/mqueue/42.wrk"));
  // No half-written text is left: neither under its own name nor as 42.txt.
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"queue.lock", "sequence.seq"}));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");

  // The number was never claimed: the next run takes it.
  site.Write("tmp/tavorin.wk", CrLf(kNewgroupWorkFile));
  QueueArticle(false, "\\tmp\\tavorin.wk", "peer.example");
  EXPECT_TRUE(site.Exists("spool/mqueue/42.wrk"));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "42\r\n");
}

TEST_F(QueueWriterDeathTest, FilesThatCannotBeOpenedOrCreatedEndWithCode5) {
  const std::string out = site.Path("stdout");
  EXPECT_EXIT(QueueInChild(out, false, "\\tmp\\nothere.wk", -1), ::testing::ExitedWithCode(5), "");
  EXPECT_EQ(site.Read("stdout"), "tavorin: \\tmp\\nothere.wk" + Sjis(" の入力が出来ません.") + "\r\n");
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"sequence.seq"}));

  // The lock file cannot be made: nothing is drawn or written, and the file is named.
  site.Write("tmp/tavorin.wk", CrLf(kNewgroupWorkFile));
  site.MakeDir("spool/mqueue/queue.lock");
  EXPECT_EXIT(QueueInChild(out, false, "\\tmp\\tavorin.wk", -1), ::testing::ExitedWithCode(5), "");
  EXPECT_EQ(site.Read("stdout"), "tavorin: \\spool\\mqueue\\queue.lock" + Sjis(" が書けません.") + "\r\n");
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"queue.lock", "sequence.seq"}));
  site.Remove("spool/mqueue/queue.lock");

  site.Remove("spool/rqueue");
  EXPECT_EXIT(QueueInChild(out, true, "\\tmp\\tavorin.wk", -1), ::testing::ExitedWithCode(5), "");
  EXPECT_EQ(site.Read("stdout"), "tavorin: \\spool\\rqueue\\42.txt" + Sjis(" が書けません.") + "\r\n");
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");

  // The envelope's temporary name is taken by a directory: the run names the
  // envelope and removes the text it had linked; 42.tmp, a name the tool
  // does not use, stays as it was.
  site.Write("spool/mqueue/42.tmp", "someone else's");
  EXPECT_EXIT(QueueInChild(out, false, "\\tmp\\tavorin.wk", -1, "spool/mqueue/42.wrk"), ::testing::ExitedWithCode(5),
              "");
  EXPECT_EQ(site.Read("stdout"), "tavorin: \\spool\\mqueue\\42.wrk" + Sjis(" が書けません.") + "\r\n");
  Lines left = site.List("spool/mqueue");
  ASSERT_EQ(left.size(), 4u);
  EXPECT_TRUE(left[1].starts_with("42.wrk.") && left[1].ends_with(".tmp")) << left[1];
  left.erase(left.begin() + 1);
  EXPECT_EQ(left, (Lines{"42.tmp", "queue.lock", "sequence.seq"}));
  EXPECT_EQ(site.Read("spool/mqueue/42.tmp"), "someone else's");
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");
}
