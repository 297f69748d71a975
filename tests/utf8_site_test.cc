// Text written on a UTF-8 site end to end: each file and variable that goes
// into the article, in UTF-8, queues exactly what the same site converted to
// Shift-JIS by hand queues; characters without a JIS X 0208 form are
// substituted with a warning; outside a UTF-8 locale nothing changes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "jtext/sjis_to_jis.h"
#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// Text as the operator wrote it: UTF-8, or converted to Shift-JIS by hand
// (iconv -t CP932), with the file's line ends.
enum class Encoding { kUtf8, kSjis };
std::string Encode(Encoding e, const std::string& utf8) { return e == Encoding::kUtf8 ? utf8 : Sjis(utf8); }
std::string File(Encoding e, const Lines& lines, const std::string& end = "\r\n") {
  std::string bytes;
  for (const std::string& l : lines) bytes += Encode(e, l) + end;
  return bytes;
}

const Lines kOrgan = {"山田商店〜ｼｮｯﾌﾟ", "second line"};
const Lines kSignature = {"-- ", "山田 太郎 ～ 〜 − ‖ ￠", "ﾔﾏﾀﾞ ﾀﾛｳ"};
const std::string kFullName = "山田 太郎";
// A long Japanese line is longer than 255 bytes in UTF-8 and shorter in Shift-JIS.
const std::string kLongLine = [] {
  std::string s;
  for (int i = 0; i < 40; ++i) s += "日本語";
  return s;
}();
const Lines kBody = {"本文です。", "ASCII only", "", "全角　空白と半角ｶﾅ", kLongLine, "¢£¬ ￠￡￢ ―"};

struct Result {
  int status = -1;
  std::string txt, wrk, err;
};

class Utf8SiteTest : public StandardSiteTest {
 protected:
  // The standard files and FULLNAME of the site, in `e`; then `setup`; then one run.
  Result Run(Encoding e, const Env& locale, const Lines& args, const std::function<void(Encoding)>& setup = {},
             const std::string& input = "") {
    site.Remove("spool/mqueue");
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    site.Write("spool/news/lib/ORGAN", File(e, kOrgan));
    site.Write("home/SIGNATUR", File(e, kSignature));
    Env env = site.StandardEnv();
    env["FULLNAME"] = Encode(e, kFullName);
    for (const auto& [k, v] : locale) env[k] = v;
    if (setup) setup(e);
    ToolRun run{.args = args, .env = env, .input = Encode(e, input), .faketime = "1994-12-04 23:07:06"};
    ToolResult r = site.Run(run);
    Result out{r.status, "", "", r.err};
    if (site.Exists("spool/mqueue/42.txt")) out.txt = MaskIds(site.Read("spool/mqueue/42.txt"));
    if (site.Exists("spool/mqueue/42.wrk")) out.wrk = site.Read("spool/mqueue/42.wrk");
    return out;
  }
};

const Env kUtf8Locale = {{"LANG", "C.UTF-8"}};

TEST_F(Utf8SiteTest, EveryInputInUtf8QueuesWhatItsShiftJisFormQueues) {
  struct Case {
    std::string name;
    Lines args;
    std::function<void(Encoding)> setup;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"organisation, signature and FULLNAME", {"-n", "local.test"}, {}, ""},
      {"body file", {"-n", "local.test", "-f", "body.txt"},
       [&](Encoding e) { site.Write("body.txt", File(e, kBody)); }, ""},
      {"body file with LF line ends", {"-n", "local.test", "-f", "body.txt"},
       [&](Encoding e) { site.Write("body.txt", File(e, kBody, "\n")); }, ""},
      {"body file with a byte-order mark", {"-n", "local.test", "-f", "body.txt"},
       [&](Encoding e) { site.Write("body.txt", (e == Encoding::kUtf8 ? "\xEF\xBB\xBF" : "") + File(e, kBody)); },
       ""},
      {"body piped to standard input", {"-n", "local.test", "-f"}, {}, "テスト\n" + kLongLine + "\nおわり"},
      {"checkgroups body", {"-C", "peer.example"},
       [&](Encoding e) { site.Write("spool/news/lib/ACTIVE", File(e, {"fj.test\tテスト"})); },
       ""},
      {"article to cancel", {"-c", "art"},
       [&](Encoding e) {
         site.Write("art", File(e, {"From: 山田 太郎 <guest@gw.site.example>", "Newsgroups: fj.test",
                                    "Distribution: fj", "Message-ID: <abc.1@gw.site.example>", "", "本文"}));
       },
       ""},
      {"article to cancel on standard input", {"-c"}, {},
       "Subject: 件名\nFrom: guest@gw.site.example (山田)\nNewsgroups: fj.test\nDistribution: fj\n"
       "Message-ID: <abc.2@gw.site.example>\n"},
  };
  for (const Case& c : cases) {
    Result sjis = Run(Encoding::kSjis, {}, c.args, c.setup, c.input);
    Result sjis_in_utf8_locale = Run(Encoding::kSjis, kUtf8Locale, c.args, c.setup, c.input);
    Result utf8 = Run(Encoding::kUtf8, kUtf8Locale, c.args, c.setup, c.input);
    ASSERT_EQ(sjis.status, 0) << c.name << ": " << sjis.err;
    ASSERT_FALSE(sjis.txt.empty()) << c.name;
    EXPECT_EQ(utf8.status, 0) << c.name;
    EXPECT_EQ(utf8.err, "") << c.name;
    EXPECT_EQ(utf8.txt, sjis.txt) << c.name;
    EXPECT_EQ(utf8.wrk, sjis.wrk) << c.name;
    EXPECT_EQ(sjis_in_utf8_locale.txt, sjis.txt) << c.name;
    EXPECT_EQ(sjis_in_utf8_locale.err, "") << c.name;
  }
}

TEST_F(Utf8SiteTest, CharactersWithoutAJisX0208FormAreSubstitutedWithOneWarningEach) {
  auto setup = [&](Encoding e) {
    site.Write("body.txt", File(e, {"ok", "smile 😀 and ①", "〜～ −－ ‖∥ ｱﾞ", "高髙"}));
    if (e == Encoding::kUtf8) site.Write("home/SIGNATUR", File(e, {"-- ", "é"}));
  };
  Env env = kUtf8Locale;
  env["FULLNAME"] = "Taro 😀";
  Result utf8 = Run(Encoding::kUtf8, env, {"-n", "local.test", "-f", "body.txt"}, setup);
  EXPECT_EQ(utf8.status, 0);
  EXPECT_EQ(utf8.err,
            "tavorin: warning: FULLNAME line 1: U+1F600 has no JIS X 0208 character, sent as U+3013\n"
            "tavorin: warning: body.txt line 2: U+1F600 has no JIS X 0208 character, sent as U+3013\n"
            "tavorin: warning: body.txt line 4: U+9AD9 has no JIS X 0208 character, sent as U+3013\n"
            "tavorin: warning: \\home\\SIGNATUR line 2: U+00E9 has no JIS X 0208 character, sent as U+3013\n");

  // The same message written in Shift-JIS by hand, with 〓 where the characters were.
  Env by_hand;
  by_hand["FULLNAME"] = "Taro " + Sjis("〓");
  Result sjis = Run(Encoding::kSjis, by_hand, {"-n", "local.test", "-f", "body.txt"}, [&](Encoding e) {
    site.Write("body.txt", File(e, {"ok", "smile 〓 and ①", "〜〜 −− ‖‖ ｱﾞ", "高〓"}));
    site.Write("home/SIGNATUR", File(e, {"-- ", "〓"}));
  });
  EXPECT_EQ(utf8.txt, sjis.txt);
}

// NEC's row 13 (①, ㈱, ∑, ∟, and ≒ and ∵, which JIS X 0208 holds as well)
// written in UTF-8 queues the bytes of the same characters in Shift-JIS, in
// the body, ORGAN and FULLNAME alike, without a warning.
TEST_F(Utf8SiteTest, NecRow13CharactersQueueAsTheyDoFromShiftJis) {
  const std::string row13 = "① ㈱ ∑∟ ≒∵ №";
  auto setup = [&](Encoding e) {
    site.Write("body.txt", File(e, {"丸数字 " + row13}));
    site.Write("spool/news/lib/ORGAN", File(e, {"㈱山田 ①"}));
  };
  const Lines args = {"-n", "local.test", "-f", "body.txt"};
  Env utf8_env = kUtf8Locale;
  utf8_env["FULLNAME"] = "山田 ①";
  Env sjis_env;
  sjis_env["FULLNAME"] = Sjis("山田 ①");
  Result utf8 = Run(Encoding::kUtf8, utf8_env, args, setup);
  Result sjis = Run(Encoding::kSjis, sjis_env, args, setup);
  ASSERT_EQ(sjis.status, 0) << sjis.err;
  EXPECT_EQ(sjis.err, "");
  EXPECT_EQ(utf8.status, 0);
  EXPECT_EQ(utf8.err, "");
  EXPECT_EQ(utf8.txt, sjis.txt);
  EXPECT_EQ(utf8.wrk, sjis.wrk);
  // ① is sent as its row 13 code, ≒ as its JIS X 0208 one.
  EXPECT_NE(sjis.txt.find(SjisToJisText(Sjis("N丸数字 " + row13)) + "\r\n"), std::string::npos);
  EXPECT_NE(sjis.txt.find("\x1b$B-!"), std::string::npos);
  EXPECT_NE(sjis.txt.find("\x1b$B\"b\"h"), std::string::npos);
}

TEST_F(Utf8SiteTest, OnlyAUtf8LocaleConvertsAndLcAllThenLcCtypeThenLangDecide) {
  // A short ORGAN: read as Shift-JIS, a longer UTF-8 one makes so many
  // encoded-words around its stray bytes that the line cannot be held whole.
  auto setup = [&](Encoding e) {
    site.Write("body.txt", File(e, {"本文"}));
    site.Write("spool/news/lib/ORGAN", File(e, {"山田"}));
  };
  const Lines args = {"-n", "local.test", "-f", "body.txt"};
  const Result unconverted = Run(Encoding::kUtf8, {}, args, setup);
  const Result converted = Run(Encoding::kSjis, {}, args, setup);
  ASSERT_EQ(unconverted.status, 0);
  // Today's bytes: the UTF-8 line goes through the Shift-JIS converter as it stands.
  EXPECT_NE(unconverted.txt.find(SjisToJisText("N本文") + "\r\n"), std::string::npos);
  struct Case { Env locale; bool utf8; };
  const Case cases[] = {
      {{{"LANG", "C"}}, false},
      {{{"LANG", "ja_JP.SJIS"}}, false},
      {{{"LANG", "C.UTF-8"}}, true},
      {{{"LANG", "ja_JP.utf8"}}, true},
      {{{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, false},
      {{{"LC_CTYPE", "en_US.UTF-8"}, {"LANG", "C"}}, true},
      {{{"LC_ALL", "POSIX"}, {"LC_CTYPE", "C.UTF-8"}}, false},
      {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "C.UTF-8"}}, true},  // empty values do not count
  };
  for (const Case& c : cases) {
    Result r = Run(Encoding::kUtf8, c.locale, args, setup);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.txt, c.utf8 ? converted.txt : unconverted.txt) << testing::PrintToString(c.locale);
    // Unconverted, the UTF-8 bytes are no Shift-JIS characters: each is sent as 〓 with its warning.
    EXPECT_EQ(r.err, c.utf8 ? converted.err : unconverted.err) << testing::PrintToString(c.locale);
  }
}

TEST_F(Utf8SiteTest, FileNamesAreNeverConverted) {
  // A body file whose name is UTF-8 opens in a UTF-8 locale, and names the warning as given.
  Result r = Run(Encoding::kUtf8, kUtf8Locale, {"-n", "local.test", "-f", "本文😀.txt"},
                 [&](Encoding) { site.Write("本文😀.txt", "😀\r\n"); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "tavorin: warning: 本文😀.txt line 1: U+1F600 has no JIS X 0208 character, sent as U+3013\n");
  EXPECT_NE(r.txt.find("N" + SjisToJisText("\x81\xAC") + "\r\n"), std::string::npos);
}

}  // namespace
