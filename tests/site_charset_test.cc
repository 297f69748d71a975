// The site's charset (define tavorin.Charset in NETWORK.DEF) end to end: it
// wins over the locale, so a cron job of a UTF-8 site (no LANG, no USER)
// queues exactly what the operator's UTF-8 terminal queues; in a UTF-8 site a
// stray byte is sent as 〓 with a warning and the line stays UTF-8; an
// unknown name is refused with one line.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

enum class Encoding { kUtf8, kSjis };
std::string Encode(Encoding e, const std::string& utf8) { return e == Encoding::kUtf8 ? utf8 : Sjis(utf8); }
std::string File(Encoding e, const Lines& lines, const std::string& end = "\n") {
  std::string bytes;
  for (const std::string& l : lines) bytes += Encode(e, l) + end;
  return bytes;
}

std::string Login() {
  const passwd* pw = getpwuid(getuid());
  return pw ? pw->pw_name : "root";
}

struct Result {
  int status = -1;
  std::string out, err, txt, wrk;
};

class SiteCharsetTest : public StandardSiteTest {
 protected:
  // The site's files in `e`, NETWORK.DEF with `charset_line` (none when
  // empty), then one run in exactly `env` (TAVORIN_ROOT added).
  Result Run(Encoding e, const std::string& charset_line, Env env, const Lines& args) {
    site.Remove("spool/mqueue");
    site.Write("spool/mqueue/sequence.seq", "41\n");
    Lines def = {"define     Hostname          gw", "define     Domainname        site.example",
                 "directory  SpoolDir          /spool"};
    if (!charset_line.empty()) def.push_back(charset_line);
    site.Write("ETC/NETWORK.DEF", File(Encoding::kUtf8, def));
    site.Write("spool/news/lib/ORGAN", File(e, {"山田商店〜ｼｮｯﾌﾟ"}));
    site.Write("home/SIGNATUR", File(e, {"-- ", "山田 太郎 ～ 〜 − ‖ ￠", "ﾔﾏﾀﾞ ﾀﾛｳ"}));
    site.Write("home/VELK.RC", File(e, {"alias peer news@peer.example"}));
    site.Write("spool/news/lib/ACTIVE", File(e, {"fj.a\t試験その一", "fj.b\t雑談", "fj.c\t質問",
                                                 "fj.d\t〜 波ダッシュ"}));
    site.Write("body.txt", File(e, {"本文です。", "全角　空白と半角ｶﾅ", "ASCII"}));
    site.Write("art", File(e, {"From: " + login + "@gw.site.example (山田 太郎)", "Newsgroups: fj.test",
                               "Distribution: fj", "Message-ID: <abc.1@gw.site.example>", "", "本文"}));
    env["TAVORIN_ROOT"] = site.root();
    ToolResult r = site.Run(ToolRun{.args = args, .env = env, .faketime = "2026-12-20 03:00:00"});
    Result out{r.status, r.out, r.err, "", ""};
    if (site.Exists("spool/mqueue/42.txt")) out.txt = MaskIds(site.Read("spool/mqueue/42.txt"));
    if (site.Exists("spool/mqueue/42.wrk")) out.wrk = site.Read("spool/mqueue/42.wrk");
    return out;
  }
  // What Debian's cron hands a job: HOME, LOGNAME, SHELL and PATH, and ETC from the crontab.
  Env Cron() const {
    return {{"HOME", "/home"}, {"LOGNAME", login}, {"SHELL", "/bin/sh"}, {"PATH", "/usr/bin:/bin"}, {"ETC", "/ETC"}};
  }
  // The operator's UTF-8 terminal.
  Env Terminal() const {
    return {{"HOME", "/home"}, {"LOGNAME", login}, {"USER", login}, {"SHELL", "/bin/bash"},
            {"PATH", "/usr/bin:/bin"}, {"ETC", "/ETC"}, {"TMP", "/tmp"}, {"LANG", "C.UTF-8"}, {"TERM", "xterm"}};
  }
  const std::string login = Login();
};

const std::vector<Lines> kCommands = {
    {"-C", "peer"}, {"-n", "local.test", "-f", "body.txt"}, {"-c", "art"}, {"-I", "peer", "-f", "body.txt"}};

}  // namespace

TEST_F(SiteCharsetTest, ACronJobOfAUtf8SiteQueuesWhatTheOperatorsTerminalQueues) {
  for (const Lines& args : kCommands) {
    SCOPED_TRACE(args[0]);
    const Result terminal = Run(Encoding::kUtf8, "define tavorin.Charset UTF-8", Terminal(), args);
    const Result cron = Run(Encoding::kUtf8, "define tavorin.Charset UTF-8", Cron(), args);
    ASSERT_EQ(terminal.status, 0) << terminal.out << terminal.err;
    EXPECT_EQ(terminal.err, "");
    ASSERT_FALSE(terminal.txt.empty());
    EXPECT_EQ(cron.status, 0) << cron.out << cron.err;
    EXPECT_EQ(cron.err, "");
    EXPECT_EQ(cron.txt, terminal.txt);
    EXPECT_EQ(cron.wrk, terminal.wrk);
    // ... which is the message of the same site written in Shift-JIS,
    const Result by_hand = Run(Encoding::kSjis, "", Cron(), args);
    EXPECT_EQ(by_hand.txt, terminal.txt);
    EXPECT_NE(terminal.txt.find("Path: " + login + "\r\n"), std::string::npos);
    EXPECT_NE(terminal.txt.find("From: " + login + "@gw.site.example"), std::string::npos);
    // and not what the same job queues without the entry.
    const Result unnamed = Run(Encoding::kUtf8, "", Cron(), args);
    EXPECT_NE(unnamed.txt, terminal.txt);
  }
}

TEST_F(SiteCharsetTest, TheSitesCharsetWinsOverTheLocale) {
  const Lines args = {"-n", "local.test", "-f", "body.txt"};
  const Env utf8_locale = {{"HOME", "/home"}, {"USER", login}, {"ETC", "/ETC"}, {"LANG", "C.UTF-8"}};
  const Env c_locale = {{"HOME", "/home"}, {"USER", login}, {"ETC", "/ETC"}, {"LANG", "C"}};
  const Result reference = Run(Encoding::kSjis, "", c_locale, args);  // Shift-JIS files, nothing converted
  const Result raw_utf8 = Run(Encoding::kUtf8, "", c_locale, args);   // UTF-8 files, nothing converted
  ASSERT_EQ(reference.status, 0) << reference.err;
  ASSERT_NE(reference.txt, raw_utf8.txt);
  struct Case { std::string entry; Env env; Encoding files; const Result* expected; };
  const std::vector<Case> cases = {
      {"define tavorin.Charset UTF-8", c_locale, Encoding::kUtf8, &reference},
      {"define tavorin.Charset utf8 ", c_locale, Encoding::kUtf8, &reference},
      {"define\ttavorin.Charset\tUTF-8\t", utf8_locale, Encoding::kUtf8, &reference},
      {"define tavorin.Charset Shift_JIS", utf8_locale, Encoding::kSjis, &reference},
      {"define tavorin.Charset Shift_JIS", utf8_locale, Encoding::kUtf8, &raw_utf8},  // not converted
      {"define tavorin.Charset SJIS", c_locale, Encoding::kSjis, &reference},
      {"", utf8_locale, Encoding::kUtf8, &reference},   // without the entry the locale decides
      {"", utf8_locale, Encoding::kSjis, &reference},
      {"", c_locale, Encoding::kUtf8, &raw_utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry + " / " + c.env.at("LANG") + (c.files == Encoding::kUtf8 ? " / UTF-8" : " / Shift-JIS"));
    const Result r = Run(c.files, c.entry, c.env, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.txt, c.expected->txt);
    EXPECT_EQ(r.err, c.expected->err);
  }
}

TEST_F(SiteCharsetTest, AnUnknownCharsetIsRefusedWithOneLineBeforeAnything) {
  for (const Lines& args : {Lines{"-n", "local.test", "-f", "body.txt"}, Lines{"-V"}}) {
    const Result r = Run(Encoding::kUtf8, "define tavorin.Charset EUC-JP", Cron(), args);
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tavorin: NETWORK.DEF: tavorin.Charset EUC-JP is unknown (UTF-8 or Shift_JIS)\n");
    EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});
  }
}

TEST_F(SiteCharsetTest, InAUtf8SiteAStrayByteIsSentAsTheGetaMarkAndTheLineStaysUtf8) {
  const std::string line = "日本語の説明 caf\xE9 です";
  const std::string entry = "define tavorin.Charset UTF-8";
  const Lines args = {"-n", "local.test", "-f", "one.txt"};
  site.Write("one.txt", "ok\n" + line + "\n");
  const Result named = Run(Encoding::kUtf8, entry, Cron(), args);
  site.Write("one.txt", "ok\n日本語の説明 caf〓 です\n");
  const Result by_hand = Run(Encoding::kUtf8, entry, Cron(), args);
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.err, "tavorin: warning: one.txt line 2: byte 23 (0xE9) begins no UTF-8 character, sent as U+3013\n");
  EXPECT_EQ(named.txt, by_hand.txt);
  EXPECT_EQ(by_hand.err, "");

  // Without the entry, in a UTF-8 locale, such a line is taken as Shift-JIS, as before.
  site.Write("one.txt", "ok\n" + line + "\n");
  const Env utf8_locale = {{"HOME", "/home"}, {"USER", login}, {"ETC", "/ETC"}, {"LANG", "C.UTF-8"}};
  const Result by_locale = Run(Encoding::kUtf8, "", utf8_locale, args);
  EXPECT_EQ(by_locale.status, 0);
  EXPECT_NE(by_locale.txt, named.txt);
  EXPECT_NE(by_locale.err.find("Shift-JIS"), std::string::npos) << by_locale.err;
}

TEST_F(SiteCharsetTest, ALineThatGrowsPastALineWhenRepairedIsRefusedNotCut) {
  // 200 stray bytes are 400 bytes of 〓: longer than the article's lines.
  site.Write("one.txt", "ok\r\n" + std::string(200, '\xFF') + "\r\nlast\r\n");
  const Result r = Run(Encoding::kUtf8, "define tavorin.Charset UTF-8", Cron(), {"-n", "local.test", "-f", "one.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("tavorin: one.txt の 2 行目が 255 バイトを超えています.\n"), std::string::npos) << r.out;
  EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});
}

// What the console says reaches a UTF-8 site's cron mail, a pipe or a file in
// UTF-8 with LF line ends, the --dry-run preview converted once; a Shift-JIS
// site, or one that names none, keeps the Shift-JIS bytes and CR LF.
TEST_F(SiteCharsetTest, AUtf8SitesConsoleIsUtf8WhereverItGoes) {
  const std::string refusal = "tavorin: newgroup の場合はファイルが必須です．";
  struct Case {
    const char* what;
    std::string charset_line;
    Encoding files;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"UTF-8 site", "define tavorin.Charset UTF-8", Encoding::kUtf8,
       "tavorin: start\n" + refusal + "\ntavorin: end\n"},
      {"Shift-JIS site", "define tavorin.Charset Shift_JIS", Encoding::kSjis,
       "tavorin: start\r\n" + Sjis(refusal) + "\r\ntavorin: end\r\n"},
      {"site without the entry", "", Encoding::kSjis, "tavorin: start\r\n" + Sjis(refusal) + "\r\ntavorin: end\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Run(c.files, c.charset_line, Cron(), {"-n", "local.test", "-f", "nothere.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
  }
  const Result preview =
      Run(Encoding::kUtf8, "define tavorin.Charset UTF-8", Cron(), {"-n", "local.test", "-f", "body.txt", "--dry-run"});
  ASSERT_EQ(preview.status, 0) << preview.out << preview.err;
  EXPECT_EQ(preview.out.find('\r'), std::string::npos);
  for (const char* shown : {"\nOrganization: 山田商店～ショップ\n", "\n本文です。\n", "\n全角　空白と半角カナ\n"}) {
    EXPECT_NE(preview.out.find(shown), std::string::npos) << shown << "\n" << preview.out;
  }
}
