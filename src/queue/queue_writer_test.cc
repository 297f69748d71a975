#include "queue/queue_writer.h"
#include "dos/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/clock.h"
#include "os/environment.h"
#include "dos/process_end.h"
#include "dos/random.h"
#include "dos/run_files.h"
#include "rterr/runtime_errors.h"
#include "dos/text_reader.h"
#include "support/recording_reporter.h"
#include "support/tool_runner.h"

namespace {

// Points the article at the work file `name` in \tmp\, as the composer hands it over.
void UseWorkFile(Article& article, const std::string& name) {
  int err = 0;
  EXPECT_TRUE(OpenDirectory("\\tmp\\", article.work_dir, &err)) << err;
  article.work_file_name = name;
  article.work_file_path = ShortText::Truncating("\\tmp\\" + name);
}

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

// A composed header and the body of its work file.
const Lines kNewgroupHeader = {"Newsgroups: local.test", "Subject: test", "From: guest@gw.site.example"};
const Lines kBody = {"first line", "second line"};

const std::string kDate = "NDate: Mon, 5 Dec 94 08:07:06 +0900";
const std::string kArticleId = "NMessage-Id: <GUEST.94Dec0508070623.42@gw.site.example>";

Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Text(const Verdict& v) {
  std::string s = std::to_string(static_cast<int>(v.kind));
  for (const std::string& l : v.lines) s += "|" + l;
  for (const std::string& l : v.reports) s += "|" + l;
  return s;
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

  // Writes `body` as the work file and queues it under `header`.
  Verdict Queue(const Lines& header, const Lines& body, bool relay = false, const std::string& destination = "peer.example",
                const BodySources& sources = {}, const std::string& operator_name = "guest") {
    site.Write("tmp/tavorin.wk", CrLf(body));
    return QueueWritten(header, body, relay, destination, sources, operator_name);
  }
  // The same with the work file written already.
  Verdict QueueWritten(const Lines& header, const Lines& body, bool relay = false,
                       const std::string& destination = "peer.example", const BodySources& sources = {},
                       const std::string& operator_name = "guest") {
    Article article;
    article.header = header;
    article.body_lines = static_cast<std::int64_t>(body.size());
    article.sources = sources;
    UseWorkFile(article, "tavorin.wk");
    QueueOrder order{.relay = relay, .destination = ShortText::Truncating(destination), .program = "tavorin",
                     .operator_name = ShortText::Truncating(operator_name)};
    return QueueArticle(article, order, ReadSiteSettings().settings, reporter);
  }
  // The warnings said so far, each ended by a line feed as standard error shows them; forgotten then.
  std::string Warnings() {
    std::string text;
    for (const std::string& line : reporter.warnings) text += line + "\n";
    reporter.Clear();
    return text;
  }

  // Queues into mqueue for peer.example; the lines of the queued article (after the mail header).
  Lines QueueAndReadArticle(const Lines& header, const Lines& body) {
    EXPECT_TRUE(Queue(header, body).run());
    Lines all = SplitCrLf(site.Read("spool/mqueue/42.txt"));
    if (all.size() < kMailHeader.size()) return all;
    EXPECT_EQ(Lines(all.begin(), all.begin() + 6), kMailHeader);
    return Lines(all.begin() + 6, all.end());
  }
  RecordingReporter reporter;
};

}  // namespace

TEST_F(QueueWriterTest, AnArticleBecomesTheQueuePairByteForByte) {
  const Lines article = {"NNewsgroups: local.test", "NSubject: test", "NFrom: guest@gw.site.example", kDate,
                         kArticleId, "NLines: 2", "N", "Nfirst line", "Nsecond line"};
  struct Case { const char* what; bool relay; std::string queue; Lines text; Lines envelope; Lines queue_files; };
  const std::vector<Case> cases = {
      {"the mail queue", false, "mqueue", Join(kMailHeader, article),
       {"peer.example", "tavorin@gw.site.example", "rnews@peer.example"},
       {"42.txt", "42.wrk", "queue.lock", "sequence.seq"}},
      {"the relay queue: a Received line first and the relay envelope", true, "rqueue",
       Join(Join({"Received: by gw.site.example ; 4 Dec 94 23:07:06 UT"}, kMailHeader), article),
       {"From: tavorin@gw.site.example", "To: rnews@peer.example"}, {"42.txt", "42.wrk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    EXPECT_TRUE(Queue(kNewgroupHeader, kBody, c.relay).run());
    EXPECT_EQ(site.Read("spool/" + c.queue + "/42.txt"), CrLf(c.text));
    EXPECT_EQ(site.Read("spool/" + c.queue + "/42.wrk"), CrLf(c.envelope));
    EXPECT_EQ(site.List("spool/" + c.queue), c.queue_files);
    EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "42\r\n");
    EXPECT_EQ(site.Read("tmp/tavorin.wk"), CrLf(kBody));  // only read
  }
}

TEST_F(QueueWriterTest, ArticleLinesAreConvertedToJis) {
  EXPECT_EQ(QueueAndReadArticle({"Subject: " + Sjis("日本")}, {Sjis("こんにちは") + " \xB6"}),
            (Lines{"NSubject: \x1b$BF|K\\\x1b(J", kDate, kArticleId, "NLines: 1", "N",
                   "N\x1b$B$3$s$K$A$O\x1b(J \x1b$B%+\x1b(J"}));
}

// The composer's lines go out as they are (no header is added in their place
// or taken for one), a 255-byte line whole behind its "N", in the header as in
// the body; a body line that looks like a header is a body line.
TEST_F(QueueWriterTest, TheComposedHeaderAndBodyGoOutAsTheyAre) {
  // The bytes of a UTF-8 byte-order mark that open the body are the operator's Shift-JIS text.
  const std::string long_line(255, 'x');
  reporter.Clear();
  EXPECT_EQ(QueueAndReadArticle({"X-Long: " + long_line.substr(8), "Subject:x"},
                                {"\xEF\xBB\xBFmark", "Date: body", "", long_line}),
            (Lines{"NX-Long: " + long_line.substr(8), "NSubject:x", kDate, kArticleId, "NLines: 4", "N",
                   "N\x1B$B\".%=\x1B(Jmark", "NDate: body", "N", "N" + long_line}));
  EXPECT_EQ(Warnings(),
            "tavorin: warning: article body line 1: Shift-JIS 0xEFBB has no JIS X 0208 character, sent as U+3013\n");
  // An empty body.
  site.Remove("spool/mqueue/42.txt");
  site.Remove("spool/mqueue/42.wrk");
  site.Write("spool/mqueue/sequence.seq", "41\r\n");
  g_draws = 0;
  EXPECT_EQ(QueueAndReadArticle({"Subject: x"}, {}), (Lines{"NSubject: x", kDate, kArticleId, "NLines: 0", "N"}));
}

TEST_F(QueueWriterTest, EachSubstituteIsReportedWhereTheOperatorWroteIt) {
  // Body lines 1-2 come from line 5 on of body.txt, line 4 from line 2 of the
  // signature; lines 3 and 5 from nowhere known.
  BodySources sources;
  AddBodySource(sources, 1, 1, "body.txt", 5);
  AddBodySource(sources, 2, 1, "body.txt", 6);
  AddBodySource(sources, 4, 1, "\\home\\SIGNATUR", 2);
  ASSERT_EQ(sources.size(), 2u);  // the two lines of body.txt are one span
  reporter.Clear();
  EXPECT_TRUE(Queue({"Subject: \xF0\x40"}, {"a\xFA\x40", "ok", "\x80", "\xFB\xFC", "\xED\x40\xED\x41"}, false,
                    "peer.example", sources)
                  .run());
  std::string warnings = Warnings();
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
  // An operator name in Shift-JIS goes into both Message-Id lines; ﾀ is widened, 0xFA40 substituted.
  reporter.Clear();
  EXPECT_TRUE(Queue({"Subject: x"}, {"body"}, false, "peer.example", {}, "\xC0\xFA\x40").run());
  std::string warnings = Warnings();
  const std::string tail = ": Shift-JIS 0xFA40 has no JIS X 0208 character, sent as U+3013\n";
  EXPECT_EQ(warnings, "tavorin: warning: mail header line 3" + tail + "tavorin: warning: article header line 3" + tail);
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
  const Lines article = QueueAndReadArticle({"Subject: " + kanji_255.substr(0, 240)},
                                            {kanji_255, kanji_400, Sjis("日本") + std::string(250, 'a')});
  ASSERT_EQ(article.size(), 8u);
  for (const std::string& line : article) {
    const std::size_t two_byte = line.rfind("\x1b$B");
    EXPECT_TRUE(two_byte == std::string::npos || line.find("\x1b(J", two_byte) != std::string::npos) << line;
    EXPECT_TRUE(EndsInOneByteMode(line)) << line;
  }
  // The same lines as cut at 255 bytes, then converted whole.
  EXPECT_EQ(article[5], article[6]);
  EXPECT_EQ(article[7], "N\x1b$BF|K\\\x1b(J" + std::string(250, 'a'));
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
  Lines body;
  for (const Case& c : cases) body.push_back(c.line);
  const Lines article = QueueAndReadArticle({"Subject: x", "X-Text: " + cases[2].line}, body);
  ASSERT_EQ(article.size(), 6 + cases.size());
  EXPECT_EQ(article[1], "NX-Text: " + cases[2].sent);
  for (std::size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(article[6 + k], "N" + cases[k].sent) << cases[k].what;
  for (const std::string& line : article) {
    EXPECT_TRUE(EndsInOneByteMode(line)) << line;
    for (unsigned char b : line) ASSERT_LT(b, 0x80) << line;
  }
}

TEST_F(QueueWriterTest, EmptyDestinationMeansTheSiteItself) {
  Queue(kNewgroupHeader, kBody, false, "");
  EXPECT_EQ(SplitCrLf(site.Read("spool/mqueue/42.txt"))[4], "To: rnews@gw.site.example");
  EXPECT_EQ(site.Read("spool/mqueue/42.wrk"),
            CrLf({"gw.site.example", "tavorin@gw.site.example", "rnews@gw.site.example"}));
}

TEST_F(QueueWriterTest, ExistingQueueFilesAreNeverReplaced) {
  site.Write("spool/mqueue/42.TXT", "waiting");
  site.Write("spool/mqueue/43.Wrk", "orphan");
  Queue(kNewgroupHeader, kBody);
  EXPECT_EQ(site.Read("spool/mqueue/42.TXT"), "waiting");
  EXPECT_EQ(site.Read("spool/mqueue/43.Wrk"), "orphan");
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"42.TXT", "43.Wrk", "44.txt", "44.wrk", "queue.lock", "sequence.seq"}));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "44\r\n");

  // Both queues draw from one series; the next message goes to the relay queue.
  Queue(kNewgroupHeader, kBody, true);
  EXPECT_EQ(site.List("spool/rqueue"), (Lines{"45.txt", "45.wrk"}));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "45\r\n");

  // The series wraps past a taken 99999999.
  site.Write("spool/mqueue/sequence.seq", "99999998\r\n");
  site.Write("spool/mqueue/99999999.txt", "waiting");
  Queue(kNewgroupHeader, kBody);
  EXPECT_TRUE(site.Exists("spool/mqueue/1.wrk"));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "1\r\n");
}

TEST_F(QueueWriterTest, MissingSequenceFileStartsAtTwo) {
  site.Remove("spool/mqueue/sequence.seq");
  Queue(kNewgroupHeader, kBody);
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"2.txt", "2.wrk", "queue.lock", "sequence.seq"}));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "2\r\n");
}

// What queues nothing says so in its verdict, with its lines, and prints nothing itself.
TEST_F(QueueWriterTest, WhatQueuesNothingIsAVerdictWithItsLines) {
  struct Case { const char* what; Lines site_definition; Verdict expected; };
  const std::vector<Case> cases = {
      {"a site without a name", {"directory SpoolDir \\spool"},
       Verdict::NothingQueued({Sjis(": ドメイン名が取得出来ません.")})},
      {"a PGPsigner entry without a key",
       {"define Hostname gw", "define Domainname site.example", "directory SpoolDir \\spool", "define PGPsigner"},
       Verdict::NothingQueued({Sjis(": PGP 署名が出来ません: ") + "the PGPsigner entry of NETWORK.DEF names no key"})},
  };
  for (const Case& c : cases) {
    site.Write("ETC/NETWORK.DEF", CrLf(c.site_definition));
    testing::internal::CaptureStdout();
    const Verdict v = Queue(kNewgroupHeader, kBody);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
    EXPECT_EQ(Text(v), Text(c.expected)) << c.what;
    EXPECT_EQ(site.List("spool/mqueue"), (Lines{"sequence.seq"})) << c.what;
    EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n") << c.what;
  }
}

// TMP swapped for a link once the composer has opened it changes nothing:
// the work file is read, and the preview written and removed, through the
// directory the composer opened.
TEST_F(QueueWriterTest, TheWorkFileIsReadThroughTheDirectoryTheComposerOpened) {
  site.Write("tmp/tavorin.wk", CrLf(kBody));
  site.Write("elsewhere/tavorin.wk", "planted\r\n");
  for (bool dry_run : {false, true}) {
    Article article;
    article.header = kNewgroupHeader;
    article.body_lines = static_cast<std::int64_t>(kBody.size());
    UseWorkFile(article, "tavorin.wk");
    ASSERT_EQ(rename(site.Path("tmp").c_str(), site.Path("opened").c_str()), 0);
    ASSERT_EQ(symlink("elsewhere", site.Path("tmp").c_str()), 0);
    const Verdict v = QueueArticle(article, QueueOrder{.destination = "peer.example", .program = "tavorin",
                                                       .operator_name = "guest", .dry_run = dry_run},
                                   ReadSiteSettings().settings, reporter);
    EXPECT_TRUE(v.run()) << Text(v);
    EXPECT_EQ(site.List("opened"), Lines{"tavorin.wk"}) << dry_run;  // the preview is gone from there
    EXPECT_EQ(site.List("elsewhere"), Lines{"tavorin.wk"}) << dry_run;
    EXPECT_EQ(site.Read("elsewhere/tavorin.wk"), "planted\r\n");
    site.Remove("tmp");
    ASSERT_EQ(rename(site.Path("opened").c_str(), site.Path("tmp").c_str()), 0);
  }
  const std::string queued = site.Read("spool/mqueue/42.txt");
  EXPECT_NE(queued.find("N" + kBody[0] + "\r\n"), std::string::npos);
  EXPECT_EQ(queued.find("planted"), std::string::npos);
}

// A file the run cannot do without is a file failure (exit code 5): the
// file for the console, the system's reason for standard error; nothing is
// queued and the number is not taken.
TEST_F(QueueWriterTest, FilesThatCannotBeOpenedOrCreatedAreFileFailures) {
  const std::string cannot_read = Sjis(" の入力が出来ません."), cannot_write = Sjis(" が書けません.");
  auto queue_work = [&](const std::string& work) {
    Article article;
    article.header = kNewgroupHeader;
    UseWorkFile(article, work);
    return QueueArticle(article, QueueOrder{.destination = "peer.example", .program = "tavorin", .operator_name = "guest"},
                        ReadSiteSettings().settings, reporter);
  };
  EXPECT_EQ(Text(queue_work("nothere.wk")),
            Text(Verdict::FileFailure(": \\tmp\\nothere.wk" + cannot_read,
                                      "tavorin: " + site.Path("tmp/nothere.wk") + ": No such file or directory")));
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"sequence.seq"}));

  // Another file in place of the work file the composer wrote.
  site.Write("tmp/tavorin.wk", "mine\r\n");
  Article article;
  article.header = kNewgroupHeader;
  UseWorkFile(article, "tavorin.wk");
  {
    TextReader opened;
    int err = 0;
    ASSERT_TRUE(OpenTextForReading(opened, "\\tmp\\tavorin.wk", &err));
    article.work_file = IdentityOfOpenText(opened);
    CloseAfterReading(opened);
  }
  ASSERT_EQ(rename(site.Path("tmp/tavorin.wk").c_str(), site.Path("tmp/moved").c_str()), 0);
  site.Write("tmp/tavorin.wk", "planted\r\n");
  EXPECT_EQ(Text(QueueArticle(article, QueueOrder{.program = "tavorin", .operator_name = "guest"}, ReadSiteSettings().settings,
                                          reporter)),
            Text(Verdict::FileFailure(": \\tmp\\tavorin.wk" + cannot_read,
                                      "tavorin: " + site.Path("tmp/tavorin.wk") + ": not the work file this run wrote (replaced meanwhile)")));
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"sequence.seq"}));

  // A link or a FIFO in the work file's place: refused without following the
  // link or waiting for a writer; the file the link names is not read.
  site.Write("outside/secret", "not for mailing\r\n");
  site.Remove("tmp/tavorin.wk");
  ASSERT_EQ(symlink(site.Path("outside/secret").c_str(), site.Path("tmp/tavorin.wk").c_str()), 0);
  EXPECT_EQ(Text(QueueWritten(kNewgroupHeader, kBody)),
            Text(Verdict::FileFailure(": \\tmp\\tavorin.wk" + cannot_read,
                                      "tavorin: " + site.Path("tmp/tavorin.wk") + ": Too many levels of symbolic links")));
  site.Remove("tmp/tavorin.wk");
  ASSERT_EQ(mkfifo(site.Path("tmp/tavorin.wk").c_str(), 0600), 0);
  EXPECT_EQ(Text(QueueWritten(kNewgroupHeader, kBody)),
            Text(Verdict::FileFailure(": \\tmp\\tavorin.wk" + cannot_read,
                                      "tavorin: " + site.Path("tmp/tavorin.wk") + ": Invalid argument")));
  site.Remove("tmp/tavorin.wk");
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"sequence.seq"}));
  EXPECT_EQ(site.Read("outside/secret"), "not for mailing\r\n");

  // Something else in the lock file's place: nothing is drawn or written, and
  // one line for standard error names the file and what to run.
  site.MakeDir("spool/mqueue/queue.lock");
  const Verdict refused = Queue(kNewgroupHeader, kBody);
  EXPECT_EQ(refused.kind, VerdictKind::kFileFailure);
  EXPECT_EQ(refused.lines, Lines{});
  const std::string lock = site.Path("spool/mqueue/queue.lock");
  EXPECT_EQ(refused.reports, Lines{"tavorin: " + lock + " is not a regular file; remove it (rm " + lock +
                                   ") as its owner, the directory's owner or root; the next run makes it anew; "
                                   "nothing queued"});
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"queue.lock", "sequence.seq"}));
  site.Remove("spool/mqueue/queue.lock");
  // The lock file cannot be made: the file is named.
  if (geteuid() != 0) {
    chmod(site.Path("spool/mqueue").c_str(), 0555);
    EXPECT_EQ(Queue(kNewgroupHeader, kBody).lines, Lines{": \\spool\\mqueue\\queue.lock" + cannot_write});
    EXPECT_EQ(site.List("spool/mqueue"), (Lines{"sequence.seq"}));
    chmod(site.Path("spool/mqueue").c_str(), 0755);
  }

  site.Remove("spool/rqueue");
  const Verdict no_rqueue = Queue(kNewgroupHeader, kBody, true);
  EXPECT_EQ(Text(no_rqueue), Text(Verdict::FileFailure(": \\spool\\rqueue\\42.txt" + cannot_write,
                                                       "tavorin: " + site.Path("spool/rqueue/42.txt") + ": No such file or directory")));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");

  // The envelope's temporary name is taken by a directory: the run takes the
  // next number; the directory and 42.tmp, a name the tool does not use, stay
  // as they were.
  site.MakeDir("spool/mqueue/42.wrk." + std::to_string(getpid()) + ".tmp");
  site.Write("spool/mqueue/42.tmp", "someone else's");
  EXPECT_TRUE(Queue(kNewgroupHeader, kBody).run());
  RemoveRunFilesNow();  // as the run's end does
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"42.tmp", "42.wrk." + std::to_string(getpid()) + ".tmp", "43.txt",
                                              "43.wrk", "queue.lock", "sequence.seq"}));
  EXPECT_EQ(site.Read("spool/mqueue/42.tmp"), "someone else's");
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "43\r\n");
}

// A run-time write failure ends the process; it runs in a child whose standard output goes to a file.
using QueueWriterDeathTest = QueueWriterTest;

TEST_F(QueueWriterDeathTest, FullDiskWhileTheTextFileIsWritten) {
  Lines body = kBody;
  for (int i = 0; i < 200; ++i) body.push_back("body line " + std::to_string(i));
  const std::string out = site.Path("stdout");
  site.Write("tmp/tavorin.wk", CrLf(body));
  EXPECT_EXIT(
      {
        PrepareProcess();
        InstallErrorReporter();
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(fd, 1);
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = 1000;
        setrlimit(RLIMIT_FSIZE, &lim);
        QueueWritten(kNewgroupHeader, body);
        EndProcess(0);
      },
      ::testing::ExitedWithCode(101), "run-time error 101");
  EXPECT_EQ(site.Read("stdout"), Sjis("ディスク書き込みエラ−") + "\r\n");
  EXPECT_FALSE(site.Exists("spool/mqueue/42.wrk"));
  // No half-written text is left: neither under its own name nor as 42.txt.
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"queue.lock", "sequence.seq"}));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");

  // The number was never claimed: the next run takes it.
  Queue(kNewgroupHeader, kBody);
  EXPECT_TRUE(site.Exists("spool/mqueue/42.wrk"));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "42\r\n");
}

// A preview queues nothing and shows, through the reporter, the envelope and
// the article as a reader sees it: the N prefixes gone and the text read back
// into Shift-JIS.
TEST_F(QueueWriterTest, APreviewIsShownThroughTheReporterAndQueuesNothing) {
  site.Write("tmp/tavorin.wk", CrLf({Sjis("こんにちは"), "second line"}));
  Article article;
  article.header = {"Newsgroups: local.test", "Subject: " + Sjis("日本")};
  article.body_lines = 2;
  UseWorkFile(article, "tavorin.wk");
  const QueueOrder order{.destination = "peer.example", .program = "tavorin", .operator_name = "guest",
                         .dry_run = true};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(QueueArticle(article, order, ReadSiteSettings().settings, reporter).run());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(reporter.console,
            (Lines{"tavorin: --dry-run: nothing is queued; this run would queue \\spool\\mqueue\\42.txt and .wrk (" +
                       site.Path("spool/mqueue/42.txt") + " and .wrk)",
                   "tavorin: envelope:", "peer.example", "tavorin@gw.site.example", "rnews@peer.example",
                   "tavorin: article:", "Newsgroups: local.test", "Subject: " + Sjis("日本"),
                   "Date: Mon, 5 Dec 94 08:07:06 +0900", "Message-Id: <GUEST.94Dec0508070623.42@gw.site.example>",
                   "Lines: 2", "", Sjis("こんにちは"), "second line"}));
  EXPECT_EQ(reporter.warnings, Lines{});
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"queue.lock", "sequence.seq"}));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");
}

namespace {

// The descriptors this process holds.
int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) count += !entry.path().empty();
  return count;
}

}  // namespace

// The site root of the running test, for the random source below.
std::string g_planting_root;
int g_planted = 0;

// A random source that, at each number the run tries, first puts a directory
// at that number's temporary name: the name is taken after the queue was
// listed, as by a writer that does not take turns, and the run must retry.
int PlantingRandom() {
  if (g_draws % 2 == 0 && g_planted < 100) {
    const std::string name = g_planting_root + "/spool/mqueue/" + std::to_string(42 + g_planted) + ".txt." +
                             std::to_string(getpid()) + ".tmp";
    mkdir(name.c_str(), 0700);
    ++g_planted;
  }
  return FixedRandom();
}

// A run whose own temporary names are taken after it listed the queue draws
// the next number each time, and holds no more descriptors at its end than
// at its start, however often it had to retry.
TEST_F(QueueWriterTest, ARunThatRetriesManyTimesKeepsItsDescriptorCount) {
  g_planting_root = site.root();
  g_planted = 0;
  SetRandomSource(PlantingRandom);
  const int before = OpenDescriptors();
  ASSERT_TRUE(Queue(kNewgroupHeader, kBody).run());
  EXPECT_EQ(g_planted, 100);
  EXPECT_TRUE(site.Exists("spool/mqueue/142.wrk"));
  EXPECT_EQ(OpenDescriptors(), before);
}
