/*
 * Tests who may cancel an article and what the cancel takes from it. Tables feed strings straight
 * to ExtractMessageId, AuthorAddress and IsOwnAddress. CancelCheckTest writes an article into a
 * test site, calls CheckCancelAuthor in this process and reads the verdict and the values left in
 * `run`; CancelRunTest and KeyedCancelTest run the built tool and look at its exit status, output
 * and queue. These fixtures share kOwnArticle, which the check accepts, and the cases change a
 * line or two of it. The run state and the queue outlive a case, so helpers and loops reset them
 * before the next.
 */
#include "compose/cancel_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "compose/composer.h"
#include "support/run_steps.h"
#include "base/newsgroup_name.h"
#include "config/site_definition.h"
#include "support/other_user.h"
#include "support/recording_reporter.h"
#include "support/skip.h"
#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

// The cases reach into this by index: 1 is From, 2 Newsgroups, 3 Distribution, 4 Message-ID, and 6
// the blank line that ends the header. A line inserted at begin() + 5 therefore still lands in the
// header, while one added with push_back lands in the body. Adding or moving a line here shifts
// what those numbers mean in the tests below.
const Lines kOwnArticle = {"Path: guest", "From: Guest <guest@gw.site.example>", "Newsgroups: alpha.beta",
                           "Distribution: alpha", "Message-ID: <abc.1@gw.site.example>", "Subject: hi", "",
                           "body"};

// The cancel check in this process, for the run of "-c \\art" by `user` at
// gw.site.example.
class CancelCheckTest : public InProcessSiteTest {
 protected:
  // Returns the verdict and leaves in `run` what the check took from the article, for CancelHeader
  // or a second call of the check. The reporter is not cleared, so a test that calls this twice
  // and looks at the warnings must clear it in between.
  Verdict Cancel(const Lines& article, const std::string& user = "guest") {
    site.Write("art", CrLf(article));
    site.Write("spool/news/lib/ORGAN", "Example Co.\r\n");
    // A fresh state, so that no value taken from the article of an earlier case can satisfy this
    // one. It also drops flags a test has set, ForceCancel among them.
    run = RunState();
    run.Give(Command::kCancel);
    run.CommandWord = "cancel";
    run.InputFileName = "\\art";
    run.UserName = ShortText::Truncating(user);
    run.ProgramName = "tavorin";
    run.ProgramWholeName = "tavorin";
    run.SiteFqdn = "gw.site.example";
    return CheckCancelAuthor(run, ReadSiteSettings().settings, reporter);
  }
  // The header lines of the cancel that carry what the check took, as the composer writes them.
  Lines CancelHeader() const {
    // Reads `run`, so it describes the latest check only. The distribution keeps the blank after
    // its colon: "Distribution: alpha" is held as " alpha" and gives "NDistribution:  alpha" with
    // two blanks. For the same reason a header with an empty value is not taken for a missing one,
    // which would give "local".
    const std::string id = run.CancelMessageId.str();
    return {"NNewsgroups: " + run.TargetNewsgroups.str() + ",control", "NSubject: cancel " + id,
            "NControl: cancel " + id,
            "NDistribution: " + (run.CancelDistribution.empty() ? std::string("local") : run.CancelDistribution.str())};
  }
  // Stays as the last Cancel left it, so a test can change one field and call CheckCancelAuthor
  // again without going through the reset.
  RunState run;
  RecordingReporter reporter;
};

// Takes the article by value, so kOwnArticle is left as it was and calls can be nested. The index
// must exist; it is not checked.
Lines Replace(Lines article, std::size_t index, const std::string& line) {
  article[index] = line;
  return article;
}

// Later lines move up by one, so nested calls take out the higher index first:
// Without(Without(kOwnArticle, 4), 3) removes Message-ID and then Distribution, which is still at
// 3.
Lines Without(Lines article, std::size_t index) {
  article.erase(article.begin() + static_cast<long>(index));
  return article;
}

// The expected texts are written here in UTF-8, while the verdict's lines are in Shift_JIS, so
// they are converted before the comparison. This is also why the cases with a Japanese name expect
// the byte 0x93, the first byte of 日 in Shift_JIS.
Lines Printed(const Lines& utf8_lines) {
  Lines lines;
  for (const std::string& l : utf8_lines) lines.push_back(Sjis(l));
  return lines;
}

// These texts start with ": " because the program's name is put in front only when they are
// printed, as RunOutput does below. kMissing heads the report, and a line for each header that was
// not found follows.
const std::string kMissing = ": cancel するための必須項目がありません．";
const std::string kNotYours = ": 貴方が書いたニュースじゃないよーん．";
// The blanks that line up the four names are part of the text and are compared too.
const std::string kNoNewsgroups = ": Newsgroups   がありません.";
const std::string kNoDistribution = ": Distribution がありません.";
const std::string kNoMessageId = ": Message-Id   がありません.";
const std::string kNoFrom = ": From         がありません.";

}  // namespace

// A refusal is checked by its complete list of lines, in order, so an extra or missing line fails
// the case as much as a wrong one.
TEST_F(CancelCheckTest, RefusalsAndMissingHeaders) {
  // `printed` is in UTF-8; the loop converts it with Printed.
  struct Case { const char* what; Lines article; Lines printed; };
  // Two refusals must be kept apart. A header that is not found is listed after kMissing, while a
  // From line that is there but gives no single address of the user's, such as "From: " with
  // nothing behind it, gives kNotYours. Distribution counts as missing without a blank after its
  // colon, although Newsgroups and Message-ID are accepted that way in
  // AcceptedArticlesAndTheValuesTaken.
  const std::vector<Case> cases = {
      {"empty article", {}, {kMissing, kNoNewsgroups, kNoDistribution, kNoMessageId, kNoFrom}},
      {"no Distribution", Without(kOwnArticle, 3), {kMissing, kNoDistribution}},
      {"no space after the Distribution's colon", Replace(kOwnArticle, 3, "Distribution:alpha"), {kMissing, kNoDistribution}},
      {"Message-ID without brackets", Replace(kOwnArticle, 4, "Message-ID: abc.1@gw.site.example"),
       {kMissing, kNoMessageId}},
      {"Message-ID without >", Replace(kOwnArticle, 4, "Message-ID: <abc.1@gw.site.example"),
       {kMissing, kNoMessageId}},
      {"Message-ID with > before <", Replace(kOwnArticle, 4, "Message-ID: >abc.1@gw.site.example<"),
       {kMissing, kNoMessageId}},
      {"the order of the report is fixed",
       {"From: guest@gw.site.example", "Message-ID: <a@b>"}, {kMissing, kNoNewsgroups, kNoDistribution}},
      {"someone else's", Replace(kOwnArticle, 1, "From: other@gw.site.example"), {kNotYours}},
      {"user in other letter case", Replace(kOwnArticle, 1, "From: Guest@gw.site.example"), {kNotYours}},
      {"another site", Replace(kOwnArticle, 1, "From: guest@gw.site.example.org"), {kNotYours}},
      // What a reader takes for the author is what counts: not an address in
      // a comment or a quoted name, and never one of two.
      {"my address only in a comment", Replace(kOwnArticle, 1, "From: victim@other.example (<guest@gw.site.example>)"),
       {kNotYours}},
      {"my address only in a quoted name",
       Replace(kOwnArticle, 1, "From: \"<guest@gw.site.example>\" <victim@other.example>"), {kNotYours}},
      {"a From without a blank before mine",
       [] { Lines a = kOwnArticle; a.insert(a.begin() + 1, "From:victim@other.example"); return a; }(), {kNotYours}},
      {"two addresses, mine first",
       Replace(kOwnArticle, 1, "From: Guest <guest@gw.site.example>, Victim <victim@other.example>"), {kNotYours}},
      {"a bare address after mine", Replace(kOwnArticle, 1, "From: guest@gw.site.example (Guest), victim@other.example"),
       {kNotYours}},
      {"a second address on a folded line",
       [] { Lines a = Replace(kOwnArticle, 1, "From: guest@gw.site.example"); a.insert(a.begin() + 2, " victim@other.example");
            // Read together with its folded line, the value holds two bare words, for which
            // AuthorAddress gives no address, so the user's own address in front does not help.
            return a; }(), {kNotYours}},
      {"an unclosed comment", Replace(kOwnArticle, 1, "From: guest@gw.site.example (Guest"), {kNotYours}},
      {"< without >", Replace(kOwnArticle, 1, "From: Guest <guest@gw.site.example"), {kNotYours}},
      {"From with nothing but its space", Replace(kOwnArticle, 1, "From: "), {kNotYours}},
      {"two From lines, the first someone else's",
       [] { Lines a = kOwnArticle; a.insert(a.begin() + 1, "From: other@x"); return a; }(), {kNotYours}},
      {"two From lines, the second someone else's",
       [] { Lines a = kOwnArticle; a.insert(a.begin() + 2, "From: other@x"); return a; }(), {kNotYours}},
      {"two From lines, both mine", [] { Lines a = kOwnArticle; a.insert(a.begin() + 2, a[1]); return a; }(),
       {kNotYours}},
      // The body is not the header: quoted header lines there fill nothing.
      {"Distribution and Message-ID only quoted in the body",
       [] { Lines a = Without(Without(kOwnArticle, 4), 3); a.push_back("Message-ID: <victim@other.example>");
            // Both lines are appended behind the blank line and so belong to the body; the report
            // still lists the two headers as missing.
            a.push_back("Distribution: fj"); return a; }(),
       {kMissing, kNoDistribution, kNoMessageId}},
      {"a folded From line naming someone else on its second line",
       [] { Lines a = Replace(kOwnArticle, 1, "From: guest@gw.site.example"); a.insert(a.begin() + 2, "  (x) <other@x>");
            // Unfolded, the value is the user's address, a comment and then <other@x>. The
            // brackets do not end up naming the user, so the first line alone must not decide.
            return a; }(), {kNotYours}},
      {"a Newsgroups value too long for the cancel message",
       Replace(kOwnArticle, 2, "Newsgroups: " + std::string(240, 'g')), {": Newsgroups の行が 255 バイトに収まりません."}},
      {"a Newsgroups value longer than a line", Replace(kOwnArticle, 2, "Newsgroups: " + std::string(300, 'g')),
       {": Newsgroups の行が 255 バイトに収まりません."}},
      // The values copied into the cancel's header hold nothing that ends or breaks a line.
      {"ESC in Newsgroups", Replace(kOwnArticle, 2, "Newsgroups: alpha.beta\x1b$B"),
       {": Newsgroups に制御文字 (0x1B) があります."}},
      {"NUL in Distribution", Replace(kOwnArticle, 3, std::string("Distribution: al\0pha", 21)),
       {": Distribution に制御文字 (0x00) があります."}},
      {"ESC in the Message-ID", Replace(kOwnArticle, 4, "Message-ID: <abc\x1b(J.1@gw.site.example>"),
       {": Message-ID に制御文字 (0x1B) があります."}},
      // What is copied follows the command line's rules: groups a server takes, an ID it takes.
      {"an empty Newsgroups value", Replace(kOwnArticle, 2, "Newsgroups: "), {": the article's Newsgroups line names no group"}},
      {"a blank Newsgroups value", Replace(kOwnArticle, 2, "Newsgroups: \t , "), {": the article's Newsgroups line names no group"}},
      {"a group that is no newsgroup name", Replace(kOwnArticle, 2, "Newsgroups: bad..group,local.x"),
       {": the article's Newsgroups: \"bad..group\" is not a newsgroup name (a component is empty; " +
        std::string(kNewsgroupNameRule) + ")"}},
      {"an empty group between commas", Replace(kOwnArticle, 2, "Newsgroups: local.x,,local.y"),
       {": the article's Newsgroups: \"\" is not a newsgroup name (it is empty; " + std::string(kNewsgroupNameRule) + ")"}},
      {"a Japanese group", Replace(kOwnArticle, 2, Sjis("Newsgroups: local.日本")),
       {": the article's Newsgroups: \"local.日本\" is not a newsgroup name (it holds the byte 0x93; " +
        std::string(kNewsgroupNameRule) + ")"}},
      {"a blank in the Message-ID", Replace(kOwnArticle, 4, "Message-ID: <a b@c>"),
       {": the article's Message-ID <a b@c> is no message ID a server takes (it holds the byte 0x20)"}},
      {"a Message-ID without @", Replace(kOwnArticle, 4, "Message-ID: <abc>"),
       {": the article's Message-ID <abc> is no message ID a server takes (it has no \"@\" between two parts)"}},
      {"a Message-ID with 8-bit bytes", Replace(kOwnArticle, 4, Sjis("Message-ID: <日@c>")),
       {": the article's Message-ID <日@c> is no message ID a server takes (it holds the byte 0x93)"}},
      {"a Message-ID longer than a server takes", Replace(kOwnArticle, 4, "Message-ID: <" + std::string(240, 'i') + "@abcdefghij>"),
       {": the article's Message-ID <" + std::string(240, 'i') + "@abcdefghij> is no message ID a server takes (it is 253 bytes long, at most 250)"}},
      {"DEL in a folded Newsgroups line",
       [] { Lines a = Replace(kOwnArticle, 2, "Newsgroups: alpha.beta,"); a.insert(a.begin() + 3, " alpha\x7f"); return a; }(),
       {": Newsgroups に制御文字 (0x7F) があります."}},
  };
  // The 240-byte group shows why the composer runs too. The value alone would fit, but the
  // cancel's line adds "NNewsgroups: " (13 bytes) in front and ",control" (8) behind, which makes
  // 261 bytes, more than the 255 allowed.
  for (const Case& c : cases) {
    // Must be paired with GetCapturedStdout in the same pass, since googletest allows one capture
    // of a stream at a time.
    testing::internal::CaptureStdout();
    // Not const, as the composer's verdict replaces it when the check lets the article through;
    // either of the two may be the one that refuses.
    Verdict v = Cancel(c.article);
    // What the check lets through, the composer may still refuse, as a run does.
    if (v.run()) v = ComposeAndQueue(run, ReadSiteSettings().settings, reporter);
    // Also ends the capture, so the messages of the expectations that follow are not swallowed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;  // the verdict carries the lines
    EXPECT_EQ(v.kind, VerdictKind::kRefused) << c.what;
    EXPECT_EQ(v.lines, Printed(c.printed)) << c.what;
  }
}

// The article is the operator's file: a Ctrl-Z in its header with text after
// it refuses the cancel with the file and the line; one at its end does not.
TEST_F(CancelCheckTest, AnArticleWithTextAfterACtrlZIsRefusedWithItsLine) {
  site.Write("art", "From: guest@gw.site.example\r\nNewsgroups: alpha.beta\r\n\x1A" "Distribution: alpha\r\n");
  run = RunState();
  run.Give(Command::kCancel);
  run.CommandWord = "cancel";
  run.InputFileName = "\\art";
  run.UserName = "guest";
  run.SiteFqdn = "gw.site.example";
  // Called directly, since Cancel would overwrite the file with its own list of lines.
  const Verdict v = CheckCancelAuthor(run, ReadSiteSettings().settings, reporter);
  EXPECT_EQ(v.kind, VerdictKind::kRefused);
  // The verdict's line names the file as the operator typed it, \art, whereas the report below
  // gives its real path inside the test site.
  EXPECT_EQ(v.lines, Printed({": \\art の 3 行目の Ctrl-Z の後にまだテキストがあります."}));
  EXPECT_EQ(v.reports, Lines{"tavorin: " + site.Path("art") +
                             " line 3: text after Ctrl-Z (0x1A), which ends a file only at its end"});
  // The accepted counterpart: the Ctrl-Z closes the last line of the body and no text comes after
  // it.
  Lines ended = kOwnArticle;
  ended.back() += "\x1A";
  EXPECT_TRUE(Cancel(ended).run());
}

TEST_F(CancelCheckTest, AnArticleThatCannotBeOpened) {
  // Run only to fill `run` with a complete set of values; its verdict is dropped. The file name is
  // then the one thing that differs from a run that succeeds.
  Cancel(kOwnArticle);
  run.InputFileName = "\\nothere";
  const Verdict v = CheckCancelAuthor(run, ReadSiteSettings().settings, reporter);
  EXPECT_EQ(v.kind, VerdictKind::kRefused);
  EXPECT_EQ(v.lines, Printed({": cancel の場合はファイルが必須です．"}));
}

// With a cancel secret, a target the keys may not open is still cancelled
// when it has no lock, or when the operator forces it: the check goes on and
// warns, in this process, before anything is composed.
TEST_F(CancelCheckTest, ATargetWithoutALockOrAForcedMismatchGoesOnWithAWarning) {
  // Replaces the site's definition with one that names a secret file. The path given there,
  // /etc/tavorin/cancel-secret, is looked up inside the test site, which is why the file is
  // written to etc/tavorin below it.
  site.Write("ETC/NETWORK.DEF", CrLf({"define     Hostname          gw", "define     Domainname        site.example",
                                      "directory  SpoolDir          \\spool",
                                      "file       tavorin.CancelSecret  /etc/tavorin/cancel-secret"}));
  site.Write("etc/tavorin/cancel-secret", "our secret\n");
  // The mode is set explicitly, whatever the umask gave: a secret file that other users may read
  // stops the run, as ASecretFileOthersMayReadIsExit5WithNothingQueued shows.
  ASSERT_EQ(chmod(site.Path("etc/tavorin/cancel-secret").c_str(), 0600), 0);
  const std::string warning = "tavorin: warning: the article <abc.1@gw.site.example>";

  // No lock at all is no reason to refuse, even with a secret configured; it only gives the
  // warning compared next.
  EXPECT_TRUE(Cancel(kOwnArticle).run());
  EXPECT_EQ(reporter.warnings,
            Lines{warning + " has no Cancel-Lock: servers that require authentication, INN's default, will not "
                            "withdraw it"});
  EXPECT_EQ(reporter.console, Lines{});

  Lines locked = kOwnArticle;
  // Goes in behind Message-ID and so still inside the header. Its value is well formed but does
  // not belong to "our secret", as the refusal below shows.
  locked.insert(locked.begin() + 5, "Cancel-Lock: sha256:x0JAxz+Ln+ZB2pC+uPKvcka6kfK5ojebnVxEosgOujQ=");
  // Cancel renews `run` but not the reporter. Without this the warning of the first call would
  // still be there when the refused run is expected to have given none.
  reporter.Clear();
  const Verdict refused = Cancel(locked);
  EXPECT_EQ(refused.kind, VerdictKind::kRefused);
  EXPECT_EQ(reporter.warnings, Lines{});
  site.Write("art", CrLf(locked));
  // Set after Cancel, and the check is then called directly, because another call of Cancel would
  // start from a new RunState and lose the flag.
  run.ForceCancel = true;
  EXPECT_TRUE(CheckCancelAuthor(run, ReadSiteSettings().settings, reporter).run());
  // The same mismatch that refused the cancel is now only a warning, and the single entry shows
  // that the refused call before it added none.
  EXPECT_EQ(reporter.warnings,
            Lines{warning + ": its Cancel-Lock does not match the configured secret: servers that require it will "
                            "not withdraw it"});
  EXPECT_EQ(reporter.console, Lines{});
}

// The values are compared as the header lines the cancel would carry. A case lists only the lines
// it is about; the others may hold anything.
TEST_F(CancelCheckTest, AcceptedArticlesAndTheValuesTaken) {
  struct Case { const char* what; Lines article; std::string user; Lines expected; };  // user {}: guest
  // What kOwnArticle yields. ",control" is added to the article's groups, and the two blanks after
  // "NDistribution:" are the one written here and the one kept from the article.
  const Lines fields = {"NNewsgroups: alpha.beta,control", "NSubject: cancel <abc.1@gw.site.example>",
                        "NControl: cancel <abc.1@gw.site.example>", "NDistribution:  alpha"};
  // Several cases settle what a repeated line means. The first Newsgroups or Message-ID counts and
  // a later one is ignored, while a second From line refuses the cancel even when both name the
  // user, as the table of refusals shows.
  const std::vector<Case> cases = {
      {"own article", kOwnArticle, {}, fields},
      {"address with a comment", Replace(kOwnArticle, 1, "From: guest@gw.site.example (Guest)"), {}, fields},
      {"bare address", Replace(kOwnArticle, 1, "From: guest@gw.site.example"), {}, fields},
      {"a comment before the address", Replace(kOwnArticle, 1, "From: (guest) guest@gw.site.example"), {}, fields},
      {"a quoted name holding brackets", Replace(kOwnArticle, 1, "From: \"Taro <x>\" <guest@gw.site.example>"), {},
       fields},
      {"a nested comment with an escaped parenthesis",
       Replace(kOwnArticle, 1, "From: guest@gw.site.example (Taro (a \\) b) x)"), {}, fields},
      {"header names in capitals",
       {"FROM: guest@gw.site.example", "NEWSGROUPS: alpha.beta", "DISTRIBUTION: alpha",
        "MESSAGE-ID: <abc.1@gw.site.example>"}, {}, fields},
      {"the first Newsgroups counts", [] { Lines a = kOwnArticle; a.insert(a.begin() + 3, "Newsgroups: later.group"); return a; }(),
       {}, fields},
      {"the first Message-ID counts", [] { Lines a = kOwnArticle; a.insert(a.begin() + 5, "Message-ID: <later@x>"); return a; }(),
       {}, fields},
      {"the domain in other letter case", Replace(kOwnArticle, 1, "From: guest@GW.Site.Example"), {}, fields},
      {"a tab after the colon", Replace(kOwnArticle, 1, "From:\tguest@gw.site.example"), {}, fields},
      {"several blanks after the colons",
       Replace(Replace(kOwnArticle, 1, "From: \t guest@gw.site.example"), 3, "Distribution:\talpha"), {},
       {"NNewsgroups: alpha.beta,control", "NDistribution:  alpha"}},
      {"a From line longer than 255 bytes: a long encoded name",
       Replace(kOwnArticle, 1, "From: =?ISO-2022-JP?B?" + std::string(400, 'A') + "?= <guest@gw.site.example>"), {},
       fields},
      {"folded From and Newsgroups lines",
       [] { Lines a = Replace(Replace(kOwnArticle, 1, "From: =?ISO-2022-JP?B?GyRCOzNFRBsoSg==?="), 2, "Newsgroups: alpha.beta,");
            // The order of the inserts matters: the line put in at 2 continues From and pushes
            // Newsgroups from 2 to 3, so the continuation of Newsgroups goes in at 4.
            a.insert(a.begin() + 2, "\t<guest@gw.site.example>"); a.insert(a.begin() + 4, " alpha.gamma"); return a; }(),
       {}, {"NNewsgroups: alpha.beta,alpha.gamma,control", "NDistribution:  alpha"}},
      {"the body is not read: a From line there changes nothing",
       [] { Lines a = kOwnArticle; a.push_back("From: other@x"); a.push_back("Newsgroups: other.group"); return a; }(),
       {}, fields},
      {"values keep their case, Message-ID its first bracketed part",
       Replace(Replace(kOwnArticle, 2, "Newsgroups: Alpha.Beta"), 4, "message-id: <ABC@x> <other@y> (c)"), {},
       {"NNewsgroups: Alpha.Beta,control", "NSubject: cancel <ABC@x>", "NControl: cancel <ABC@x>",
        "NDistribution:  alpha"}},
      {"an empty Distribution value still counts", Replace(kOwnArticle, 3, "Distribution: "), {},
       {"NNewsgroups: alpha.beta,control", "NSubject: cancel <abc.1@gw.site.example>",
        "NControl: cancel <abc.1@gw.site.example>", "NDistribution:  "}},
      // As a reader takes them, and as From is read.
      {"no blank after the Newsgroups and Message-ID colons",
       Replace(Replace(kOwnArticle, 2, "Newsgroups:alpha.beta"), 4, "Message-ID:<abc.1@gw.site.example>"), {}, fields},
      // A server refuses blanks in Newsgroups: the groups arrive joined by bare commas.
      {"blanks around the commas and at the ends", Replace(kOwnArticle, 2, "Newsgroups: \t alpha.beta , \talpha.gamma,alpha.delta \t"),
       {}, {"NNewsgroups: alpha.beta,alpha.gamma,alpha.delta,control"}},
      {"a Newsgroups value folded after its comma and before it",
       [] { Lines a = Replace(kOwnArticle, 2, "Newsgroups: alpha.beta"); a.insert(a.begin() + 3, "\t,alpha.gamma,");
            // Each insert goes directly behind the one before. The value now has a comma at the
            // start of one folded line and another at its end, and both must come out as bare
            // commas between the groups.
            a.insert(a.begin() + 4, "  alpha.delta"); return a; }(),
       {}, {"NNewsgroups: alpha.beta,alpha.gamma,alpha.delta,control"}},
      {"a tab in Distribution is a blank, no control byte", Replace(kOwnArticle, 3, "Distribution: alpha,\tbeta"), {},
       {"NDistribution:  alpha,\tbeta"}},
      {"the operator named after the program", Replace(kOwnArticle, 1, "From: tavorin@gw.site.example"), "tavorin",
       fields},
  };
  for (const Case& c : cases) {
    // An empty user in a case stands for "guest"; the case of the user "tavorin" has the same name
    // as the program.
    const Verdict v = Cancel(c.article, c.user.empty() ? "guest" : c.user);
    // EXPECT and not ASSERT, so that one refused case does not hide the rest; the first line of
    // the verdict says why it was refused.
    EXPECT_TRUE(v.run()) << c.what << (v.lines.empty() ? "" : v.lines[0]);
    // Taken before the next pass, whose Cancel resets `run`.
    const Lines header = CancelHeader();
    for (const std::string& line : c.expected) {
      // Compares whole lines, so a value with something left over at its end does not pass as a
      // match.
      EXPECT_NE(std::find(header.begin(), header.end(), line), header.end()) << c.what << ": " << line;
    }
  }
}

// An ID is found on a line that starts with the header's name, in any letter case and with or
// without a leading N, or on one that starts with "<" itself. This is stricter than the reading of
// an article's header: "Message-ID:<a@b>" gives nothing here but is accepted in
// AcceptedArticlesAndTheValuesTaken.
TEST(ExtractMessageId, Table) {
  struct Case { const char* line; const char* id; };
  // The first entry spells out its type because the element type of the list is deduced from it;
  // the entries after it can then be plain braces.
  for (const Case& c : {Case{"Message-ID: <a@b>", "<a@b>"},
                        {"message-id: <a@b> (comment)", "<a@b>"},
                        {"MESSAGE-ID: <A@B>", "<A@B>"},
                        {"NMessage-ID: <a@b>", "<a@b>"},
                        {"nmessage-id: x <a@b>", "<a@b>"},
                        {"<a@b> more text", "<a@b>"},
                        {"<a@b", ""},                 // "<" without ">"
                        {"Message-ID: a@b", ""},      // no brackets: nothing
                        {"Message-ID: <a@b", ""},
                        {"Message-ID: >a@b<", ""},    // ">" before "<"
                        {"Message-ID:<a@b>", ""},     // no space after the colon
                        {"References: <a@b>", ""},
                        {" <a@b>", ""},
                        {"plain text", ""},
                        {"", ""}}) {
    EXPECT_EQ(ExtractMessageId(ShortText::Truncating(c.line)), ShortText::Truncating(c.id)) << c.line;
  }
}

// Who wrote an article, as a reader of its From line finds it.
TEST(AuthorAddress, TheOneAddressAReaderFinds) {
  // `value` is what follows "From:", so many entries begin with the blank after the colon. An
  // empty `address` means that no single author can be found, which the cancel check treats as
  // someone else's article.
  struct Case { const char* value; const char* address; };
  for (const Case& c : {
           Case{" Guest <guest@gw>", "guest@gw"},
           {" guest@gw (Guest)", "guest@gw"},
           {" guest@gw", "guest@gw"},
           {"guest@gw", "guest@gw"},
           {"\tguest@gw\t", "guest@gw"},
           {" (Guest Person) guest@gw", "guest@gw"},
           {" \"Taro <x@y>\" <guest@gw>", "guest@gw"},          // a quoted name is no address
           {" \"a \\\" b\" <guest@gw>", "guest@gw"},           // an escaped quote inside it
           {" guest@gw (a (nested) comment)", "guest@gw"},
           {" guest@gw (an \\) escaped one)", "guest@gw"},
           {" <  guest@gw  >", "guest@gw"},                      // blanks inside the brackets
           {" Taro Yamada <guest@gw> ", "guest@gw"},
           {" victim@x (<guest@gw>)", "victim@x"},               // an address in a comment is none
           {" Guest <guest@gw", ""},                            // "<" without ">"
           {" guest@gw>", ""},                                  // ">" without "<"
           {" a > b <c>", ""},                                  // ">" before the "<"
           {" <a> <b>", ""},                                    // two brackets
           {" <a> trailing", ""},                               // words after the brackets
           {" a@x, b@y", ""},                                   // two addresses
           {" a@x; b@y", ""},
           {" two words", ""},
           {" guest@gw (unclosed", ""},
           {" \"unclosed <guest@gw>", ""},
           {" guest@gw)", ""},                                  // a ")" outside any comment
           {" (a comment) ", ""},
           {" <>", ""},
           {" ", ""},
           {"", ""},
       }) {
    // The rule behind the table: comments and quoted strings are set aside first, and what is left
    // must be either one bracketed address with nothing but blanks after it or one bare word. "
    // victim@x (<guest@gw>)" leaves the single word victim@x, and " <a> trailing" fits neither
    // form.
    EXPECT_EQ(AuthorAddress(c.value), c.address) << c.value;
  }
}

// The part before the "@" must match exactly, the domain in any letter case. The near misses are a
// domain one letter short, one with a longer ending, a user name with one letter more, and a "."
// where the "@" belongs. The empty address is what AuthorAddress gives when it finds no author,
// and it must not count as the user's.
TEST(IsOwnAddress, LocalPartExactDomainInAnyLetterCase) {
  struct Case { const char* address; bool own; };
  for (const Case& c : {Case{"guest@gw.site.example", true},
                        {"guest@GW.Site.EXAMPLE", true},
                        {"Guest@gw.site.example", false},
                        {"guest@gw.site.example.org", false},
                        {"guest@gw.site.exampl", false},
                        {"guest.gw.site.example", false},
                        {"guestx@gw.site.example", false},
                        {"", false}}) {
    EXPECT_EQ(IsOwnAddress(c.address, "guest", "gw.site.example"), c.own) << c.address;
  }
}

namespace {

// Gives an independent result to hold the program's locks and keys against, so the two are not
// checked by the same code.
constexpr char kCanlockCommand[] = "/usr/bin/canlock";
// Must be the ID in kOwnArticle: locks and keys are computed from the ID, and with another one the
// cases that expect a match would fail.
const std::string kTargetId = "<abc.1@gw.site.example>";

// A lock as the poster's server writes it, made by the canlock command.
std::string LockOf(const std::string& scheme, const std::string& secret, const std::string& user_id = "") {
  ToolResult r = RunTool(ToolRun{.args = {"-a", scheme, "-l", user_id + kTargetId}, .env = {}, .input = secret,
                                 .binary = kCanlockCommand});
  // A failure is reported here with canlock's own message, but the function still returns. The
  // newlines at the end are then cut off, since the result is placed inside a header line.
  EXPECT_EQ(r.status, 0) << r.err;
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

// A cancel through the built tool on the standard site.
class CancelRunTest : public StandardSiteTest {
 protected:
  void SetUp() override {
    StandardSiteTest::SetUp();
    site.Write("spool/news/lib/ORGAN", "Example Co.\r\n");
  }
  // Writes the article and runs the tool with "-c \art", followed by further arguments such as
  // "--force". Status, output and error text come back together in the result.
  ToolResult Cancel(const Lines& article, std::vector<std::string> extra_args = {}) {
    site.Write("art", CrLf(article));
    std::vector<std::string> args = {"-c", "\\art"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    return site.Run(ToolRun{.args = args, .env = site.StandardEnv()});
  }
  // The queued article, or empty text when nothing was queued.
  std::string QueuedText() const {
    // Returns the first .txt file the listing gives, so a test that queues more than once has to
    // empty the queue in between or it may read an earlier article.
    for (const std::string& name : site.List("spool/mqueue")) {
      if (name.ends_with(".txt")) return site.Read("spool/mqueue/" + name);
    }
    return "";
  }
};

// What a refused run prints: its start, the lines, its end.
std::string RunOutput(const Lines& lines) {
  // The expected lines begin with ": ", so the bare name is enough in front: ": x" becomes
  // "tavorin: x" between the start and end lines.
  Lines all = {"tavorin: start"};
  for (const std::string& l : lines) all.push_back("tavorin" + l);
  all.push_back("tavorin: end");
  return CrLf(all);
}

// The site names a cancel secret file of two secrets; the operator's article carries `lock_lines`.
class KeyedCancelTest : public CancelRunTest {
 protected:
  void SetUp() override {
    CancelRunTest::SetUp();
    // Comes before any secret is written: without canlock there is nothing to compare the
    // program's locks and keys with.
    if (access(kCanlockCommand, X_OK) != 0) SKIP_PROMISE("the canlock command is not installed (scripts/install-deps)");
    site.Write("ETC/NETWORK.DEF", CrLf({"define     Hostname          gw", "define     Domainname        site.example",
                                        "directory  SpoolDir          \\spool",
                                        "file       tavorin.CancelSecret  /etc/tavorin/cancel-secret"}));
    // The order counts. TheCancelCarriesBothElementsOfEverySecret expects the keys in the order of
    // the file, and a target locked with the older secret must still be open to the cancel.
    WriteSecret("old secret\nour secret\n", 0600);
  }
  // ASSERT_EQ needs a function that returns void, and a failure leaves only this function, not the
  // test that called it.
  void WriteSecret(const std::string& bytes, mode_t mode) {
    site.Write("etc/tavorin/cancel-secret", bytes);
    ASSERT_EQ(chmod(site.Path("etc/tavorin/cancel-secret").c_str(), mode), 0);
  }
  // Puts the lock lines behind Message-ID and ahead of the blank line, so they are header lines. A
  // list of several is inserted in order, which is how a folded header is given.
  ToolResult CancelLocked(const Lines& lock_lines, std::vector<std::string> extra_args = {}) {
    Lines article = kOwnArticle;
    article.insert(article.begin() + 5, lock_lines.begin(), lock_lines.end());
    return Cancel(article, std::move(extra_args));
  }
};

// Without the program's name, so that it serves both outcomes: a refusal prints it after
// "tavorin", a forced cancel after "tavorin: warning".
const std::string kMismatch =
    ": the article <abc.1@gw.site.example>: its Cancel-Lock does not match the configured secret: servers that "
    "require it will not withdraw it";

}  // namespace

// One lock that fits one of the configured secrets is enough, wherever it stands in the header and
// whatever stands beside it; with none that fits the run ends with status 1 and queues nothing.
TEST_F(KeyedCancelTest, TheTargetsLockDecidesWhetherTheCancelIsQueued) {
  // The case of the unknown scheme reuses this lock: substr(7) cuts off "sha256:", so the hash is
  // the right one and only the scheme's name prevents the match.
  const std::string ours = LockOf("sha256", "our secret");
  const std::string ours_sha1 = LockOf("sha1", "our secret");
  const std::string theirs = LockOf("sha256", "their secret");
  // Made from the right secret, but with a user ID in front of the message ID. The key the program
  // computes has none, so this must not match.
  const std::string guests = LockOf("sha256", "our secret", "guest");
  struct Case {
    const char* what;
    Lines lock_lines;
    bool queued;
  } cases[] = {
      {"a match", {"Cancel-Lock: " + ours}, true},
      {"a match of the sha1 lock by the older secret",
       {"Cancel-Lock: " + LockOf("sha1", "old secret")}, true},
      {"another secret's lock", {"Cancel-Lock: " + theirs}, false},
      {"a lock made with a user id the key lacks", {"Cancel-Lock: " + guests}, false},
      {"several locks, ours last", {"Cancel-Lock: " + theirs + " " + LockOf("sha1", "their secret") + " " + ours_sha1},
       true},
      {"a folded header with a comment", {"Cancel-Lock: " + theirs + " (theirs)", "\t" + ours}, true},
      {"a header name in other letter case", {"cancel-lock: " + ours}, true},
      {"an unknown scheme", {"Cancel-Lock: sha999:" + ours.substr(7)}, false},
      {"an unknown scheme beside ours", {"Cancel-Lock: md5:AAAA " + ours}, true},
  };
  for (const Case& c : cases) {
    // The queue is emptied for each case. Otherwise QueuedText could find the article of an
    // earlier one, and the refused cases could not expect an empty listing.
    site.Remove("spool/mqueue");
    site.MakeDir("spool/mqueue");
    ToolResult r = CancelLocked(c.lock_lines);
    if (c.queued) {
      EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out;
      EXPECT_EQ(r.err, "") << c.what;
      // The line break in the searched text ties the match to the start of a line.
      EXPECT_NE(QueuedText().find("\r\nNCancel-Key: sha1:"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_EQ(r.out, RunOutput({kMismatch})) << c.what;
      EXPECT_EQ(site.List("spool/mqueue"), Lines{}) << c.what;
      // A refused run must not leave a temporary file behind either.
      EXPECT_EQ(site.List("tmp"), Lines{}) << c.what;
    }
  }
}

TEST_F(KeyedCancelTest, TheCancelCarriesBothElementsOfEverySecret) {
  ToolResult r = CancelLocked({"Cancel-Lock: " + LockOf("sha256", "our secret")});
  ASSERT_EQ(r.status, 0) << r.out;
  // Asks canlock for the key that opens a lock, where LockOf asks for the lock. Only the first
  // line of its output is used; if there is no newline, find gives npos and substr keeps
  // everything.
  auto key = [](const std::string& scheme, const std::string& secret) {
    ToolResult k = RunTool(ToolRun{.args = {"-a", scheme, "-k", kTargetId}, .env = {}, .input = secret,
                                   .binary = kCanlockCommand});
    return k.out.substr(0, k.out.find('\n'));
  };
  const std::string text = QueuedText();
  // One line for each secret, in the order of the file, sha1 before sha256. The second line starts
  // with "N ", the mark of a header line followed by the blank that makes it a continuation.
  EXPECT_NE(text.find("\r\nNCancel-Key: " + key("sha1", "old secret") + " " + key("sha256", "old secret") + "\r\nN " +
                      key("sha1", "our secret") + " " + key("sha256", "our secret") + "\r\n"),
            std::string::npos)
      << text;
  // Both configured secrets contain this word, so one search shows that neither got into the
  // article in clear.
  EXPECT_EQ(text.find("secret"), std::string::npos);
}

TEST_F(KeyedCancelTest, AForcedMismatchAndATargetWithoutALockAreQueuedWithAWarning) {
  // The lock is from a secret the site does not have, so only "--force" lets the run go on.
  ToolResult r = CancelLocked({"Cancel-Lock: " + LockOf("sha256", "their secret")}, {"--force"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "tavorin: warning" + kMismatch + "\n");
  EXPECT_NE(QueuedText().find("\r\nNCancel-Key: sha1:"), std::string::npos);

  // Without this the last check of the test could be met by the article the forced run queued.
  site.Remove("spool/mqueue");
  site.MakeDir("spool/mqueue");
  // A Cancel-Lock quoted in the body is no lock.
  Lines article = kOwnArticle;
  // Appended behind the blank line, so it is body text. The expected warning says the article has
  // no lock, not that the lock does not match.
  article.push_back("Cancel-Lock: " + LockOf("sha256", "their secret"));
  site.Write("art", CrLf(article));
  r = site.Run(ToolRun{.args = {"-c", "\\art"}, .env = site.StandardEnv()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "tavorin: warning: the article <abc.1@gw.site.example> has no Cancel-Lock: servers that require "
                   "authentication, INN's default, will not withdraw it\n");
  EXPECT_NE(QueuedText().find("\r\nNCancel-Key: sha1:"), std::string::npos);
}

TEST_F(KeyedCancelTest, ASecretFileOthersMayReadIsExit5WithNothingQueued) {
  // Only the mode is wrong here: the secret is the right one and the lock below matches it, so the
  // refusal can come from nothing but the file's permissions.
  WriteSecret("our secret\n", 0644);
  ToolResult r = CancelLocked({"Cancel-Lock: " + LockOf("sha256", "our secret")});
  // Status 5 sets a secret file that may not be used apart from a refused target, which ends with
  // 1.
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, RunOutput({": the cancel secret " + site.Path("etc/tavorin/cancel-secret") +
                            " is open to other users (mode 0644): chmod 600 it"}));
  // The message names the file and its mode but must not repeat what is in it.
  EXPECT_EQ(r.out.find("our secret"), std::string::npos);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(site.List("spool/mqueue"), Lines{});
  EXPECT_EQ(site.List("tmp"), Lines{});
}

TEST_F(KeyedCancelTest, ASecretFileOfAnotherUserIsExit5EvenWhenOnlyItsOwnerMayReadIt) {
  OtherUser other;
  // Giving a file to another user takes privileges an ordinary run lacks, so this has to be
  // settled before the chown.
  REQUIRE_OTHER_USER(other);
  // The mode stays 0600 from SetUp, which leaves the owner as the only thing wrong with the file.
  ASSERT_EQ(chown(site.Path("etc/tavorin/cancel-secret").c_str(), other.uid(), other.gid()), 0);
  ToolResult r = CancelLocked({"Cancel-Lock: " + LockOf("sha256", "our secret")});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, RunOutput({": the cancel secret " + site.Path("etc/tavorin/cancel-secret") + " belongs to uid " +
                              std::to_string(other.uid()) +
                              ": it must belong to the user who runs the program and be readable by nobody else"}));
  EXPECT_EQ(site.List("spool/mqueue"), Lines{});
  EXPECT_EQ(site.List("tmp"), Lines{});
}

// Uses CancelRunTest, whose site names no secret file. The lock is the one that refuses the cancel
// in ATargetWithoutALockOrAForcedMismatchGoesOnWithAWarning; here it is neither checked nor warned
// about.
TEST_F(CancelRunTest, WithoutACancelSecretALockedTargetIsCancelledAsAlways) {
  Lines article = kOwnArticle;
  article.insert(article.begin() + 5, "Cancel-Lock: sha256:x0JAxz+Ln+ZB2pC+uPKvcka6kfK5ojebnVxEosgOujQ=");
  ToolResult r = Cancel(article);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  const std::string text = QueuedText();
  EXPECT_EQ(text.find("Cancel-Key"), std::string::npos);
  // The two header lines must follow each other directly, so nothing has been put between them.
  EXPECT_NE(text.find("\r\nNPosting-Front-End: Tavorin version 1.0.2b\r\nNDate: "), std::string::npos) << text;
}
