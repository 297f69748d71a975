// The composer in this process: the article each command queues, the body
// sources, the signature, the refusals and what others put in TMP.
#include "compose/composer.h"
#include "support/run_steps.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compose/cancel_check.h"
#include "config/site_definition.h"
#include "jtext/header_folding.h"
#include "dos/clock.h"
#include "os/environment.h"
#include "dos/run_files.h"
#include "voice/program_name.h"
#include "support/recording_reporter.h"
#include "support/skip.h"
#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// ISO-2022-JP as the queue writer writes it: two-byte runs are left with ESC ( J.
std::string Jis(const std::string& sjis) {
  // The buffer allows four output bytes for each input byte and 16 more for the closing escape.
  // Alternating ASCII and kanji costs the most: a one-byte and a two-byte character, 3 bytes,
  // become 1 + 3 + 2 + 3 = 9 with their two escapes, so 3 times the input.
  iconv_t cd = iconv_open("ISO-2022-JP", "CP932");
  std::string out(sjis.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(sjis.data());
  std::size_t src_left = sjis.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  iconv(cd, &src, &src_left, &dst, &dst_left);
  // The call without input makes iconv return to its starting state: a text that ends in kanji
  // gets its closing escape only here. Without it such an expected line would stop inside the
  // two-byte run.
  iconv(cd, nullptr, nullptr, &dst, &dst_left);
  iconv_close(cd);
  // What both calls left unused is cut off, so no NUL bytes stay behind the text. For 山田 太郎, 9
  // bytes in Shift-JIS, the buffer is 52, the two runs with their escapes and the blank take 21,
  // and 31 are dropped.
  out.resize(out.size() - dst_left);
  // Only the third byte of each match changes, so the length stays as it is. The search may start
  // again at the same place, because the sequence there no longer matches.
  for (std::size_t at = out.find("\x1b(B"); at != std::string::npos; at = out.find("\x1b(B", at)) out[at + 2] = 'J';
  return out;
}

// The day of the month is not padded here, while the Message-Id below writes the same day as 05.
// Both must agree with FixedClock; changing the clock means changing both.
const std::string kDate = "Date: Mon, 5 Dec 94 08:07:06 +0900";
// The 42 follows the 41 that SetUp puts into sequence.seq. The ## is what MaskIds leaves in place
// of the part that differs between runs, so this constant matches only text that went through
// Queued.
const std::string kId = "Message-Id: <GUEST.94Dec05080706##.42@gw.site.example>";
// Only the first line of ORGAN reaches the header: the "second line" that SetUp writes there must
// not turn up in the article.
const std::string kOrganization = "Organization: =?ISO-2022-JP?B?GyRCOzNFRD4mRTkbKEo=?=";  // 山田商店
const std::string kFrom =  // (山田 太郎)
    "From: guest@gw.site.example (=?ISO-2022-JP?B?GyRCOzNFRBsoSiAbJEJCQE86GyhK?=)";
// Kept as UTF-8 and turned into Shift-JIS by SjisLines wherever it is written or expected. The
// blank at the end of the first line is part of the data and must survive into the queued text.
const Lines kSignature = {"-- ", "山田 太郎"};
// Eight lines of which four give an ID: the bracketed part is taken wherever it stands in the
// line, with or without a field name, and whatever surrounds it is dropped. An opening bracket
// that is never closed, a field without brackets, plain text and an empty line give nothing.
const Lines kIdList = {"Message-ID: <a1@x> (comment)", "<b2@y> more text", "plain text", "<no-close",
                       "NMessage-ID: <c3@z>", "Message-ID: noangle", "", "message-id: <d4@w>"};
const Lines kIdsTaken = {"<a1@x>", "<b2@y>", "<c3@z>", "<d4@w>"};

// The work file's header after Path and the command lines.
Lines HeaderTail(const std::string& distribution, const std::string& organization = kOrganization,
                 const std::string& from = kFrom) {
  // The order counts, since the queued text is compared as a whole. Approved and From carry the
  // user's name, while Sender carries the fixed name Tavorin whatever the program is called.
  return {"Distribution: " + distribution, organization, from, "Approved: guest@gw.site.example",
          "Sender: Tavorin@gw.site.example", "MIME-Version: 1.0", "Content-Type: text/plain; charset=ISO-2022-JP",
          "Posting-Front-End: Tavorin version 1.0.2b"};
}

// The left side is taken by value, so a shared list such as `control` or a case's body can be
// extended again and again without changing.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Lines SjisLines(const Lines& utf8) {
  Lines out;
  for (const std::string& l : utf8) out.push_back(Sjis(l));
  return out;
}

// The whole queued .txt for a work file of `header` lines (Shift-JIS) and
// `body` lines (Shift-JIS, signature included).
std::string ExpectedText(const std::string& destination, const Lines& header, const Lines& body) {
  // These are the mail's own headers, without the leading N, closed by the empty line. All that
  // follows is the article carried in that mail, each of its lines marked with N.
  Lines lines = {kDate, "From: tavorin@gw.site.example", kId, "Subject: from tavorin",
                 "To: rnews@" + destination, ""};
  // The N is joined on before the conversion, so it stands ahead of the first escape when the line
  // starts with kanji.
  for (const std::string& l : header) lines.push_back(Jis("N" + l));
  // Date and Message-Id appear a second time, now as part of the article, with the same values as
  // in the mail's headers. They and Lines come after all the header lines of the work file.
  lines.push_back("N" + kDate);
  lines.push_back("N" + kId);
  // The count covers the whole body with the separator and the signature. A newgroup without a
  // body has the empty line and the two signature lines, so it says "NLines: 3".
  lines.push_back("NLines: " + std::to_string(body.size()));
  lines.push_back("N");
  for (const std::string& l : body) lines.push_back(Jis("N" + l));
  return CrLf(lines);
}

std::string ExpectedEnvelope(const std::string& destination) {
  return CrLf({destination, "tavorin@gw.site.example", "rnews@" + destination});
}

// The entries of `before` bring their own ": " because only the program's name is put in front of
// them; they are given in UTF-8 and come out in Shift-JIS between the start line and the progress
// line.
std::string Progress(const std::string& word, const Lines& before = {}) {
  Lines lines = {"tavorin: start"};
  for (const std::string& l : before) lines.push_back("tavorin" + Sjis(l));
  lines.push_back("tavorin: Tavorin(" + word + ") Send Procsess Now");
  lines.push_back("tavorin: end");
  return CrLf(lines);
}

// The composer in this process, on the standard site, as a run of the tool
// with `args` reaches it: the run state filled as the command line fills it,
// the cancel check first for -c, the current directory the site's root, the
// clock at Mon, 5 Dec 94 08:07:06 in Japan, `input` on standard input. What it
// gives is shown as the tool shows it: what it said through the reporter
// between "start" and "end" (it prints nothing itself), the verdict's lines,
// and the status that goes with it.
class ComposerTest : public InProcessSiteTest {
 protected:
  // Some tests call this again between their cases to put back the files and `env` that a case
  // changed. They remove spool/mqueue first, so that no 42.txt of an earlier case can be taken for
  // the new one.
  void SetUp() override {
    InProcessSiteTest::SetUp();
    SetClockSource(FixedClock);
    // The composer's run takes the next number, so a single article ends up as 42.txt and 42.wrk.
    // Queued and kId depend on this 41; a test that runs the composer repeatedly writes it anew
    // before it looks for 42 again.
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    site.Write("spool/news/lib/ORGAN", CrLf(SjisLines({"山田商店", "second line"})));
    site.Write("home/SIGNATUR", CrLf(SjisLines(kSignature)));
    site.Write("home/VELK.RC", CrLf({"alias hub news@relay.example", "alias multi a@b.example@c.example"}));
    env = site.StandardEnv();
    // Run copies `env` into this process with overwriting, so a PATH left in it would replace the
    // test program's own.
    env.erase("PATH");
    env["FULLNAME"] = Sjis("山田 太郎");
  }
  // Run sets variables in this very process, so a TMPDIR given by one test would still be there
  // for the next.
  void TearDown() override {
    unsetenv("TMPDIR");
    InProcessSiteTest::TearDown();
  }
  // Year, month, day, then 1 for Monday, then 8:07:06. The weekday is given and not computed here,
  // so it has to be changed together with the date.
  static ClockReading FixedClock() { return ClockReading{1994, 12, 5, 1, 8, 7, 6, 0}; }

  ToolResult Run(const Lines& args, const std::string& input = "", const std::string& argv0 = "C:\\BIN\\TAVORIN.EXE") {
    for (const char* name : {"TAVORIN_ROOT", "ETC", "TMP", "TMPDIR", "HOME", "USER", "LOGNAME", "FULLNAME"}) unsetenv(name);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<std::string> command_line = {argv0};
    command_line.insert(command_line.end(), args.begin(), args.end());
    SetCommandLine(command_line);
    const SiteSettings settings = ReadSiteSettings().settings;
    RunState run = RunFor(args, argv0, settings);

    site.Write("stdin", input);
    const int saved_in = dup(0), saved_cwd = open(".", O_RDONLY | O_DIRECTORY);
    const int in = open(site.Path("stdin").c_str(), O_RDONLY);
    dup2(in, 0);
    close(in);
    EXPECT_EQ(chdir(site.root().c_str()), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Verdict verdict = Verdict::Run();
    RecordingReporter reporter;
    if (run.AnyGiven([](const CommandRow& r) { return r.reads_article; })) {
      verdict = CheckCancelAuthor(run, settings, reporter);
    }
    if (verdict.run()) verdict = ComposeAndQueue(run, settings, reporter);
    RemoveRunFilesNow();  // as the run's end does
    ToolResult r;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string printed = reporter.console.empty() ? std::string() : CrLf(reporter.console);
    for (const std::string& line : reporter.warnings) r.err += line + "\n";
    EXPECT_EQ(fchdir(saved_cwd), 0);
    close(saved_cwd);
    dup2(saved_in, 0);
    close(saved_in);

    const std::string program = run.ProgramName.str();
    r.out = CrLf({program + ": start"}) + printed;
    for (const std::string& line : verdict.lines) r.out += CrLf({program + line});
    for (const std::string& line : verdict.reports) r.err += line + "\n";
    if (verdict.kind != VerdictKind::kFileFailure) r.out += CrLf({program + ": end"});
    r.status = verdict.run() ? 0 : verdict.kind == VerdictKind::kRefused ? 1 : 5;
    return r;
  }
  std::string Queued(const std::string& ext, const std::string& queue = "mqueue") const {
    return MaskIds(site.Read("spool/" + queue + "/42." + ext));
  }
  void ExpectNothingQueued() const {
    EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});
    EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");
  }
  // A run, on a fresh site, that one line of a file it reads refuses: `rel`
  // written with `bytes`, `input` on standard input; the lines `printed`
  // between the start and end lines, exit 1, nothing queued, no work file left.
  struct LineRefusal {
    const char* what;
    Lines args;
    std::string rel, bytes, input;
    Lines printed;
  };
  void ExpectRefused(const LineRefusal& c) {
    SetUp();
    if (!c.rel.empty()) site.Write(c.rel, c.bytes);
    ToolResult r = Run(c.args, c.input);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, CrLf(Lines{"tavorin: start"} + c.printed + Lines{"tavorin: end"})) << c.what;
    ExpectNothingQueued();
    EXPECT_EQ(site.List("tmp"), Lines{}) << c.what;  // no work file left behind
  }
  Env env;

 private:
  // The run state of a complete command line: its options, the command's
  // value and addme's groups, the default body, the operator (USER, else
  // LOGNAME, else the program's name) and FULLNAME.
  static RunState RunFor(const Lines& args, const std::string& argv0, const SiteSettings& settings) {
    RunState run;
    run.SiteFqdn = settings.name;
    run.ProgramWholeName = ProgramNameOf(ShortText::Truncating(argv0));
    run.ProgramName = run.ProgramWholeName.Cut(kProgramNameCapacity);
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      const CommandRow* row = a.size() == 2 && a[0] == '-' ? CommandForLetter(a[1]) : nullptr;
      if (a == "-q") {
        run.RelayQueue = true;
      } else if (a == "--scope" && i + 1 < args.size()) {
        run.Long.scopes.push_back(args[++i]);
      } else if (a == "-N") {
        run.NoSignature = true;
      } else if (a == "-f") {
        run.BodyFromFile = true;
        if (i + 1 < args.size() && args[i + 1][0] != '-') run.InputFileName = ShortText::Truncating(args[++i]);
      } else if (row != nullptr) {
        run.Give(row->command);
        run.CommandWord = ShortText::Truncating(row->word);
        // The walk visits the value in its own turn as well: addme's site
        // becomes the first of its list.
        const ShortText value = ShortText::Truncating(args[i + 1]);
        switch (row->value) {
          case ValueField::kInputFile: run.InputFileName = value; break;
          case ValueField::kNewsgroups: run.TargetNewsgroups = value; break;
          case ValueField::kTargetDomain: run.TargetDomain = value; break;
        }
      } else if (run.AnyGiven([](const CommandRow& r) { return r.collects_groups; }) && !run.TargetDomain.empty()) {
        if (!run.AddmeGroups.empty()) run.AddmeGroups += ',';
        run.AddmeGroups += ShortText::Truncating(a);
      }
    }
    for (const CommandRow& row : kCommands) {
      if (!run.Has(row.command) || !run.InputFileName.empty() || run.BodyFromFile) continue;
      if (row.default_body == DefaultBody::kIdList) run.InputFileName = settings.id_list;
      if (row.default_body == DefaultBody::kActiveFile) run.InputFileName = settings.lib_dir + "\\ACTIVE";
    }
    if (!run.InputFileName.empty() && !run.AnyGiven([](const CommandRow& r) { return r.reads_article; })) {
      run.BodyFromFile = true;
    }
    for (const char* name : {"USER", "LOGNAME"}) {
      if (run.UserName.empty()) run.UserName = ShortText::Truncating(EnvValue(name));
    }
    if (run.UserName.empty()) run.UserName = run.ProgramName;
    run.FullName = ShortText::Truncating(EnvValue("FULLNAME"));
    return run;
  }
};

}  // namespace

TEST_F(ComposerTest, EveryCommandEndToEnd) {
  site.Write("ids", CrLf(kIdList));
  site.Write("spool/news/lib/tavorin.lst", CrLf(kIdList));
  site.Write("spool/news/lib/ACTIVE", CrLf(SjisLines({"alpha.beta\tアルファ・ベータ", "gamma   Gamma."})));
  site.Write("art", CrLf({"From: Guest <guest@gw.site.example>", "Newsgroups: alpha.beta", "Distribution: alpha",
                          "Message-ID: <abc.1@gw.site.example>", "", "the article"}));
  const Lines control = {"Newsgroups: control"};
  struct Case {
    Lines args;
    std::string word;
    Lines command;       // Newsgroups, Subject and Control
    std::string distribution;
    Lines body;          // before the signature, Shift-JIS
    std::string destination;
  };
  const std::string self = "gw.site.example";
  const std::vector<Case> cases = {
      {{"-n", "alpha.beta"}, "newgroup",
       {"Newsgroups: alpha.beta,control", "Subject: newgroup alpha.beta", "Control: newgroup alpha.beta"},
       "alpha", {}, self},
      {{"-n", "junk"}, "newgroup", {"Newsgroups: junk,control", "Subject: newgroup junk", "Control: newgroup junk"},
       "junk", {}, self},
      {{"-r", "alpha.beta.gamma"}, "rmgroup",
       {"Newsgroups: alpha.beta.gamma,control", "Subject: rmgroup alpha.beta.gamma",
        "Control: rmgroup alpha.beta.gamma"},
       "alpha", {}, self},
      {{"-s", "peer.example"}, "sendsys", control + Lines{"Subject: sendsys", "Control: sendsys"}, "local", {},
       "peer.example"},
      // an alias whose value is an address: its host
      {{"-v", "hub"}, "version", control + Lines{"Subject: version", "Control: version"}, "local", {},
       "relay.example"},
      {{"-a", "dom.example", "g1", "g2"}, "addme",
       control + Lines{"Subject: addme dom.example,g1,g2", "Control: addme dom.example,g1,g2"}, "local", {},
       "dom.example"},
      {{"-I", "peer.example", "-f", "\\ids"}, "ihave", control + Lines{"Subject: ihave", "Control: ihave"},
       "local", kIdsTaken, "peer.example"},
      {{"-S", "peer.example"}, "sendme", control + Lines{"Subject: sendme", "Control: sendme"}, "local",
       kIdsTaken, "peer.example"},
      // alhave copies its list unchanged and goes to the site it names
      {{"-A", "peer.example"}, "alhave", control + Lines{"Subject: alhave", "Control: alhave"}, "local", kIdList,
       "peer.example"},
      {{"-C", "peer.example"}, "checkgroups", control + Lines{"Subject: checkgroups", "Control: checkgroups"},
       "local", SjisLines({"alpha.beta\tアルファ・ベータ", "gamma   Gamma."}), "peer.example"},
      {{"-c", "\\art"}, "cancel",
       {"Newsgroups: alpha.beta,control", "Subject: cancel <abc.1@gw.site.example>",
        "Control: cancel <abc.1@gw.site.example>"},
       " alpha", SjisLines({"この発言は取り消しさせて頂きます．", "失礼致しました．(tavorinより)", ""}), self},
  };
  for (const Case& c : cases) {
    site.Remove("spool/mqueue");
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, 0) << c.word;
    EXPECT_EQ(r.out, Progress(c.word)) << c.word;
    EXPECT_EQ(r.err, "") << c.word;  // nothing to warn about
    Lines header = Lines{"Path: guest"} + c.command + HeaderTail(c.distribution);
    // Lists of groups and message IDs end with their last line: a server reads every line as data.
    const bool data = c.word == "ihave" || c.word == "sendme" || c.word == "alhave" || c.word == "checkgroups";
    Lines body = data ? c.body : c.body + Lines{""} + SjisLines(kSignature);
    EXPECT_EQ(Queued("txt"), ExpectedText(c.destination, header, body)) << c.word;
    EXPECT_EQ(Queued("wrk"), ExpectedEnvelope(c.destination)) << c.word;
    EXPECT_EQ(site.List("spool/mqueue"), (Lines{"42.txt", "42.wrk", "queue.lock", "sequence.seq"})) << c.word;
    EXPECT_EQ(site.List("tmp"), Lines{}) << c.word;  // the work file is gone
  }
  // An alias with several "@" leaves "b.example@c.example" after the first:
  // no host an envelope can carry, so nothing is queued.
  site.Remove("spool/mqueue");
  site.Write("spool/mqueue/sequence.seq", "41\r\n");
  ToolResult r = Run({"-d", "multi"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, CrLf({"tavorin: start", Sjis("tavorin: 宛先 b.example@c.example はホスト名に使えません."),
                         "tavorin: end"}));
  EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});
  EXPECT_EQ(site.List("tmp"), Lines{});
}

// The program's name is the local part of the queue's sender: a name no
// address can carry is refused naming the program, never the site.
TEST_F(ComposerTest, AProgramNameNoSenderAddressCanCarryIsRefusedNamingIt) {
  for (const char* name : {"a b", "x@y", "q<r", "-x", "a\"b", "a,b"}) {
    SCOPED_TRACE(name);
    site.Remove("spool/mqueue");
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    ToolResult r = Run({"-n", "local.test"}, "", std::string("/usr/local/bin/") + name);
    const std::string program = ShortText::Truncating(name).Cut(kProgramNameCapacity).str();
    EXPECT_EQ(r.status, 1);
    // Refused before the body is asked for, so the run never says it sends.
    EXPECT_EQ(r.out, CrLf({program + ": start",
                           program + ": the program's name " + name +
                               " cannot be the local part of the queue's sender address: start the program by a "
                               "name without blanks, \"@\", \"<\", \">\", quotes or a leading \"-\" or \".\"",
                           program + ": end"}));
    ExpectNothingQueued();
    EXPECT_EQ(site.List("tmp"), Lines{});
  }
}

// The relay queue gets the files, but number and lock still come from mqueue, so both queues share
// one sequence. Its envelope has two lines with "From:" and "To:" in place of mqueue's three bare
// ones.
TEST_F(ComposerTest, TheRelayQueue) {
  ToolResult r = Run({"-q", "-s", "peer.example"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(site.List("spool/rqueue"), (Lines{"42.txt", "42.wrk"}));
  EXPECT_EQ(site.Read("spool/rqueue/42.wrk"), CrLf({"From: tavorin@gw.site.example", "To: rnews@peer.example"}));
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"queue.lock", "sequence.seq"}));
}

TEST_F(ComposerTest, TheBodyFromStandardInputEndsAtAFinalCtrlZ) {
  // The text ends at the first Ctrl-Z, so the line end and the second mark add no lines. The empty
  // string expected behind the two typed lines is the separator before the signature.
  ToolResult r = Run({"-n", "alpha.beta", "-f"}, "first line\r\n" + Sjis("日本語") + "\r\n\x1a\r\n\x1a");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Progress("newgroup", {": コメントを入力して下さい．[CTRL+Z で終了]"}));
  Lines header = Lines{"Path: guest", "Newsgroups: alpha.beta,control", "Subject: newgroup alpha.beta",
                       "Control: newgroup alpha.beta"} + HeaderTail("alpha");
  EXPECT_EQ(Queued("txt"), ExpectedText("gw.site.example", header,
                                        Lines{"first line", Sjis("日本語"), ""} + SjisLines(kSignature)));
}

// A Ctrl-Z ends the operator's text only before nothing but line ends and
// further Ctrl-Z bytes; text after one is refused with the file and the
// line, and nothing is queued, so no part of a body is dropped without a word.
TEST_F(ComposerTest, AFinalCtrlZEndsTheBodyAndOneWithTextAfterItIsRefused) {
  const std::string refusal = " 行目の Ctrl-Z の後にまだテキストがあります.";
  struct Case { std::string name; std::string bytes; Lines body; long refused_line; };
  const std::vector<Case> cases = {
      {"final mark", "one\r\ntwo\r\n\x1A", {"one", "two"}, 0},
      {"mark, line ends, marks", "one\r\ntwo\r\n\x1A\r\n\r\n\x1A\x1A\n", {"one", "two"}, 0},
      {"mark at the end of the last line", "one\r\ntwo\x1A", {"one", "two"}, 0},
      {"text after the mark", "one\r\ntwo\r\n\x1A" "three\r\n", {}, 3},
      {"mark inside a line", "one\r\ntw\x1Ao\r\n", {}, 2},
      {"a blank after the mark", "one\r\n\x1A\r\n \r\n", {}, 2},
      {"LF line ends", "one\ntwo\n\x1A\nthree\n", {}, 3},
  };
  const Lines header = Lines{"Path: guest", "Newsgroups: local.test,control", "Subject: newgroup local.test",
                             "Control: newgroup local.test"} + HeaderTail("local");
  const std::string prompt = ": コメントを入力して下さい．[CTRL+Z で終了]";
  for (const Case& c : cases) {
    for (const bool console : {false, true}) {
      SCOPED_TRACE(c.name + (console ? " (standard input)" : " (file)"));
      site.Remove("spool/mqueue");
      SetUp();
      site.Write("body.txt", c.bytes);
      // The same bytes arrive once as typed text and once as a file, and both must be cut or
      // refused alike. Only the prompt and the name of the source differ.
      ToolResult r = console ? Run({"-n", "local.test", "-f"}, c.bytes) : Run({"-n", "local.test", "-f", "body.txt"});
      const Lines said = console ? Lines{prompt} : Lines{};
      if (c.refused_line == 0) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, Progress("newgroup", said));
        EXPECT_EQ(Queued("txt"), ExpectedText("gw.site.example", header, c.body + Lines{""} + SjisLines(kSignature)));
        EXPECT_EQ(r.err, "");
        continue;
      }
      // The operator's line names standard input in Japanese; the report on standard error,
      // checked further down, names it in English.
      const std::string file = console ? "標準入力" : "body.txt";
      EXPECT_EQ(r.status, 1);
      Lines expected = {"tavorin: start"};
      if (console) expected.push_back("tavorin" + Sjis(prompt));
      expected.push_back("tavorin: " + Sjis(file + " の " + std::to_string(c.refused_line) + refusal));
      expected.push_back("tavorin: end");
      EXPECT_EQ(SplitCrLf(r.out), expected);
      const std::string host = console ? "standard input" : "body.txt";
      EXPECT_EQ(r.err, "tavorin: " + host + " line " + std::to_string(c.refused_line) +
                           ": text after Ctrl-Z (0x1A), which ends a file only at its end\n");
      ExpectNothingQueued();
      EXPECT_EQ(site.List("tmp"), Lines{});
    }
  }
}

// The list, the signature, the organisation and the alias file are the
// operator's text too: held to the same rule.
TEST_F(ComposerTest, EveryFileOfTheOperatorsIsHeldToTheCtrlZRule) {
  const std::string refusal = " 行目の Ctrl-Z の後にまだテキストがあります.";
  struct Case { const char* what; Lines args; std::string rel; std::string dos; std::string bytes; long line; };
  // Some literals are split behind \x1A because a hex escape swallows every hex digit that
  // follows: "\x1Afj" would be read as \x1Af and a j.
  const std::vector<Case> cases = {
      // Sent short, the list would make a peer that carries checkgroups out remove the groups after the mark.
      {"a checkgroups list", {"-C", "peer.example"}, "spool/news/lib/ACTIVE", "\\spool\\news\\lib\\ACTIVE",
       "fj.a\tA.\r\nfj.b\tB.\r\n\x1A" "fj.c\tC.\r\nfj.d\tD.\r\n", 3},
      {"SIGNATUR", {"-n", "local.test"}, "home/SIGNATUR", "\\home\\SIGNATUR", "first\x1A" "rest\r\n", 1},
      {"ORGAN", {"-n", "local.test"}, "spool/news/lib/ORGAN", "\\spool\\news\\lib\\ORGAN", "first\x1A" "rest\r\n", 1},
      {"VELK.RC", {"-s", "hub"}, "home/VELK.RC", "\\home\\VELK.RC", "alias other x\r\n\x1A" "alias hub peer.example\r\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    site.Remove("spool/mqueue");
    SetUp();
    site.Write(c.rel, c.bytes);
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    const Lines out = SplitCrLf(r.out);
    ASSERT_GE(out.size(), 2u);
    // Only the last two lines are compared, because what was said before differs with the file:
    // ORGAN is read before the progress line, the alias file after it.
    EXPECT_EQ(out[out.size() - 2], "tavorin: " + c.dos + Sjis(" の " + std::to_string(c.line) + refusal));
    EXPECT_EQ(out.back(), "tavorin: end");
    // Standard error names the file by its path on the host, the line above by its DOS path.
    EXPECT_EQ(r.err, "tavorin: " + site.Path(c.rel) + " line " + std::to_string(c.line) +
                         ": text after Ctrl-Z (0x1A), which ends a file only at its end\n");
    ExpectNothingQueued();
    EXPECT_EQ(site.List("tmp"), Lines{});
    // Line ends and marks only after it: the text ends there, and the run goes on.
    site.Remove("spool/mqueue");
    SetUp();
    // The text is cut at its first mark, and only marks and a line end follow. For the checkgroups
    // list fj.a and fj.b remain; for the alias file `hub` is no longer defined and is then used as
    // the host name itself.
    site.Write(c.rel, c.bytes.substr(0, c.bytes.find('\x1A')) + "\x1A\r\n\x1A");
    r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
}

TEST_F(ComposerTest, SignatureAndNames) {
  const Lines header = Lines{"Path: guest", "Newsgroups: alpha.beta,control", "Subject: newgroup alpha.beta",
                             "Control: newgroup alpha.beta"} + HeaderTail("alpha");
  const Lines body = {"a body line"};
  site.Write("body", CrLf(body));
  // No value removes SIGNATUR, an empty string writes an empty file, and the two give different
  // bodies: without the file nothing is added, with the empty one the separator still is.
  struct Case { const char* what; Lines extra_args; std::optional<std::string> signature; Lines queued_body; };
  const std::vector<Case> cases = {
      {"-N: neither separator nor signature", {"-N"}, CrLf(SjisLines(kSignature)), body},
      {"no SIGNATUR: the article ends after the body", {}, std::nullopt, body},
      {"empty SIGNATUR: one empty line", {}, "", body + Lines{""}},
  };
  for (const Case& c : cases) {
    site.Remove("spool/mqueue");
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    site.Remove("home/SIGNATUR");
    if (c.signature) site.Write("home/SIGNATUR", *c.signature);
    ToolResult r = Run(Lines{"-n", "alpha.beta", "-f", "\\body"} + c.extra_args);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(Queued("txt"), ExpectedText("gw.site.example", header, c.queued_body)) << c.what;
  }

  // HOME unset: SIGNATUR and VELK.RC in the current directory; empty FULLNAME gives "()";
  // USER unset: the program name is the user
  site.Remove("spool/mqueue");
  site.Write("spool/mqueue/sequence.seq", "41\r\n");
  site.Write("SIGNATUR", CrLf({"from the current directory"}));
  site.Write("VELK.RC", CrLf({"alias cw news@cwd.example"}));
  env.erase("HOME");
  env.erase("USER");
  env["FULLNAME"] = "";
  ToolResult r = Run({"-s", "cw"});
  EXPECT_EQ(r.status, 0);
  std::string text = Queued("txt");
  // Each text is looked for with a line end on both sides, so it has to be a whole line; a bare
  // "N" would otherwise be found almost anywhere. "To:" has no N because it belongs to the mail's
  // headers.
  for (std::string line : {"NPath: tavorin", "NFrom: tavorin@gw.site.example ()", "N",
                                  "Nfrom the current directory", "To: rnews@cwd.example"}) {
    EXPECT_NE(text.find("\r\n" + line + "\r\n"), std::string::npos) << line;
  }
}

TEST_F(ComposerTest, AWarningForEachSubstituteNamesItsFileOrVariableAndLine) {
  const std::string kTakahashi = "\xFB\xFC" + Sjis("橋");          // 髙橋, an IBM extension kanji
  const std::string kSaki = "\xFA\xB1";                            // 﨑
  const std::string kUserDefined = "\xF0\x40";
  const std::string kCircledOne = "\x87\x40";                       // ①: NEC's row 13 is sent as it is
  site.Write("spool/news/lib/ORGAN", CrLf({kTakahashi + Sjis("商店"), "\xFA\x40 line 2 is never read"}));
  site.Write("home/SIGNATUR", CrLf({"-- ", kSaki + " " + kCircledOne}));
  site.Write("body", CrLf({"plain", kTakahashi + kUserDefined, kCircledOne + Sjis("ｶﾞ")}));
  env["FULLNAME"] = Sjis("山") + kSaki + " " + kUserDefined + kCircledOne;
  const std::string tail = " has no JIS X 0208 character, sent as U+3013";
  auto warning = [&](const std::string& where, const char* code) {
    return "tavorin: warning: " + where + ": Shift-JIS " + code + tail;
  };
  // The warnings come in the order the article is composed: Organization, then the full name, then
  // the body, then the signature. The list is compared as a whole, so moving a step in the
  // composer changes the expected order.
  const Lines header_warnings = {warning("\\spool\\news\\lib\\ORGAN line 1", "0xFBFC"),
                                 warning("FULLNAME line 1", "0xFAB1"), warning("FULLNAME line 1", "0xF040")};
  const Lines signature_warnings = {warning("\\home\\SIGNATUR line 2", "0xFAB1")};

  struct Case { const char* what; Lines args; std::string input; Lines body_warnings; };
  const std::vector<Case> cases = {
      {"a body file", {"-n", "alpha.beta", "-f", "\\body"}, "",
       {warning("\\body line 2", "0xFBFC"), warning("\\body line 2", "0xF040")}},
      {"the console", {"-n", "alpha.beta", "-f"}, "\xFA\x40\r\nok\r\nok \x80\r\n\x1a",
       {warning("standard input line 1", "0xFA40"), warning("standard input line 3", "0x80")}},
      // Only the IDs are copied, and their lines in the list are named.
      {"an ID list", {"-I", "peer.example", "-f", "\\ids"}, "", {warning("\\ids line 3", "0xF040")}},
      {"a cancel: its two sentences come between", {"-c", "\\art"}, "", {}},
  };
  site.Write("ids", CrLf({"<a@x>", "none here", "<" + kUserDefined + "@y> z"}));
  site.Write("art", CrLf({"From: Guest <guest@gw.site.example>", "Newsgroups: alpha.beta", "Distribution: alpha",
                          "Message-ID: <abc.1@gw.site.example>", "", "the article"}));
  for (const Case& c : cases) {
    site.Remove("spool/mqueue");
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    ToolResult r = Run(c.args, c.input);
    EXPECT_EQ(r.status, 0) << c.what;  // a warning is no error
    std::vector<std::string> got;
    // Run ends each warning with "\n", so find succeeds for every line and the walk stops exactly
    // at the end of the text.
    for (std::size_t at = 0; at < r.err.size();) {
      std::size_t end = r.err.find('\n', at);
      got.push_back(r.err.substr(at, end - at));
      at = end + 1;
    }
    // An ID list carries no signature.
    EXPECT_EQ(got, header_warnings + c.body_warnings + (c.args[0] == "-I" ? Lines{} : signature_warnings)) << c.what;
    std::string txt = site.Read("spool/mqueue/42.txt");
    // Read as unsigned char, since a signed byte from 0x80 up would be negative and pass the
    // comparison.
    for (unsigned char b : txt) ASSERT_LT(b, 0x80) << c.what;
    EXPECT_TRUE(site.Exists("spool/mqueue/42.wrk")) << c.what;
  }
  std::string txt = site.Read("spool/mqueue/42.txt");
  EXPECT_NE(txt.find("\r\nN-- \r\nN\x1b$B\".\x1b(J \x1b$B-!\x1b(J\r\n"), std::string::npos);  // 〓 ①
}

TEST_F(ComposerTest, MissingOptionalFilesAreReportedAndTheRunGoesOn) {
  site.Remove("spool/news/lib/ORGAN");
  site.Remove("home/VELK.RC");
  ToolResult r = Run({"-s", "Peer.Example"});
  EXPECT_EQ(r.status, 0);
  // The missing ORGAN is reported before the progress line and with the program's name, the
  // missing alias file after it and without the name. The Organization header is still written,
  // with an empty value, and the destination keeps its capitals.
  EXPECT_EQ(r.out, CrLf({"tavorin: start", "tavorin: \\spool\\news\\lib\\ORGAN" + Sjis(" が読めません."),
                         "tavorin: Tavorin(sendsys) Send Procsess Now", Sjis("VELK.RC が読めません."),
                         "tavorin: end"}));
  Lines header = Lines{"Path: guest", "Newsgroups: control", "Subject: sendsys", "Control: sendsys"} +
                 HeaderTail("local", "Organization: ");
  EXPECT_EQ(Queued("txt"), ExpectedText("Peer.Example", header, Lines{""} + SjisLines(kSignature)));
}

TEST_F(ComposerTest, AWorkFileThatCannotBeCreated) {
  const std::string cannot = Sjis(" が書けません.");
  struct Case { const char* what; std::string tmp; std::string argv0; std::string line; };
  const std::vector<Case> cases = {
      {"missing directory", "\\nodir", "C:\\BIN\\TAVORIN.EXE", "tavorin: \\nodir\\tavorin.<unique>.WK" + cannot},
      {"forward slashes", "/nodir/", "C:\\BIN\\TAVORIN.EXE", "tavorin: \\nodir\\tavorin.<unique>.WK" + cannot},
      {"the name cut to 8 bytes", "\\nodir", "/x/averylongname", "averylon: \\nodir\\averylon.<unique>.WK" + cannot},
  };
  for (const Case& c : cases) {
    // "/nodir/" is shown as "\nodir\", with one separator before the file name, so slashes are
    // turned round and the one at the end is not doubled.
    env["TMP"] = c.tmp;
    std::string name = c.argv0 == "C:\\BIN\\TAVORIN.EXE" ? "tavorin" : "averylon";
    ToolResult r = Run({"-n", "alpha.beta"}, "", c.argv0);
    EXPECT_EQ(r.status, 5) << c.what;  // nothing was queued: not a success
    EXPECT_EQ(MaskWorkFileNames(r.out), CrLf({name + ": start", c.line, name + ": end"})) << c.what;
    ExpectNothingQueued();
  }
}

// TMP is shared: whatever someone put there under the name every run once
// used, or a lock on the directory itself, is not the run's business.
TEST_F(ComposerTest, WhatOthersPutInTheWorkFileDirectoryNeitherStopsNorFeedsARun) {
  site.Write("victim", "untouched\r\n");
  struct Case { const char* what; std::function<void()> squat; };
  const std::vector<Case> cases = {
      {"a symbolic link", [&] { ASSERT_EQ(symlink("../victim", site.Path("tmp/tavorin.WK").c_str()), 0); }},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(site.Path("tmp/tavorin.WK").c_str(), 0666), 0); }},
      {"a directory", [&] { site.MakeDir("tmp/tavorin.WK"); }},
      {"a writable file", [&] { site.Write("tmp/tavorin.WK", "planted\r\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    site.Remove("tmp");
    site.MakeDir("tmp");
    site.Remove("spool/mqueue/42.txt");
    site.Remove("spool/mqueue/42.wrk");
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    c.squat();
    ToolResult r = Run({"-n", "alpha.beta"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The exact listing shows two things at once: the run's own work file is gone, and the planted
    // entry was not removed with it.
    EXPECT_EQ(site.List("tmp"), Lines{"tavorin.WK"});
    EXPECT_EQ(site.Read("victim"), "untouched\r\n");
    EXPECT_TRUE(Queued("txt").find("NControl: newgroup alpha.beta\r\n") != std::string::npos);
  }
  // This relies on the writable file being the last case, since each case starts with a new tmp.
  EXPECT_EQ(site.Read("tmp/tavorin.WK"), "planted\r\n");

  // A lock held on the directory does not hold the run either.
  int held = open(site.Path("tmp").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // The queue is not put back to 41 here, and 42.txt is still the last case's article, so only the
  // status and the error output tell about this run.
  ToolResult r = Run({"-n", "alpha.beta"});
  close(held);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
}

// TMP is the operator's own setting: a link made for it leads to the
// directory the work file is made in (opened once, then used by descriptor).
TEST_F(ComposerTest, ALinkTheOperatorMadeForTMPIsFollowed) {
  site.MakeDir("scratch");
  // The link's target is relative and is resolved from the directory that holds the link, the
  // site's root.
  ASSERT_EQ(symlink("scratch", site.Path("tmplink").c_str()), 0);
  env["TMP"] = "/tmplink";
  ToolResult r = Run({"-n", "alpha.beta", "-f"}, "typed\r\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(Queued("txt").find("\r\nNtyped\r\n"), std::string::npos);
  EXPECT_EQ(site.List("scratch"), Lines{});  // the work file was made there and removed
  EXPECT_EQ(site.List("tmp"), Lines{});
}

TEST_F(ComposerTest, TMPUnsetTakesTMPDIRThenTmp) {
  env.erase("TMP");
  site.MakeDir("other");
  env["TMPDIR"] = "/other";
  ToolResult r = Run({"-n", "alpha.beta", "-f"}, "typed\r\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(Queued("txt").find("\r\nNtyped\r\n"), std::string::npos);
  EXPECT_EQ(site.List("other"), Lines{});
  EXPECT_EQ(site.List("tmp"), Lines{});

  env.erase("TMPDIR");
  site.Remove("spool/mqueue/42.txt");
  site.Remove("spool/mqueue/42.wrk");
  site.Write("spool/mqueue/sequence.seq", "41\r\n");
  // With both variables gone, the directory is taken away so that the failure line shows the path
  // that was chosen.
  site.Remove("tmp");
  r = Run({"-n", "alpha.beta"});
  EXPECT_EQ(r.status, 5);  // \tmp is where it goes, and it is missing
  EXPECT_EQ(MaskWorkFileNames(r.out),
            CrLf({"tavorin: start", "tavorin: \\tmp\\tavorin.<unique>.WK" + Sjis(" が書けません."), "tavorin: end"}));
  site.MakeDir("tmp");
  // The number is still 41 after the failed run, so this one gets 42 without the file being
  // written again.
  r = Run({"-n", "alpha.beta"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"42.txt", "42.wrk", "queue.lock", "sequence.seq"}));
  EXPECT_EQ(site.List("tmp"), Lines{});
}

TEST_F(ComposerTest, ABodySourceThatCannotBeOpened) {
  struct Case { Lines args; std::string word; };
  // SetUp writes neither tavorin.lst nor ACTIVE, so the last two commands fail on their default
  // files. The progress line is missing from the expected output because the body's source is
  // opened before it is said.
  for (const Case& c : {Case{{"-n", "alpha.beta", "-f", "\\nothere"}, "newgroup"},
                        {{"-I", "peer.example"}, "ihave"},  // the default ID list is missing
                        {{"-C", "peer.example"}, "checkgroups"}}) {
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.word;
    EXPECT_EQ(r.out, CrLf({"tavorin: start", "tavorin: " + c.word + Sjis(" の場合はファイルが必須です．"),
                           "tavorin: end"}))
        << c.word;
    ExpectNothingQueued();
    EXPECT_EQ(site.List("tmp"), Lines{}) << c.word;  // the partly written work file is removed
  }
}

TEST_F(ComposerTest, ALineLongerThan255BytesIsRefusedNamingItsFileAndLine) {
  const std::string longest(255, 'x');
  const std::string too_long = std::string(255, 'y') + "z";
  const std::string kanji_too_long = Sjis("山") + std::string(254, 'k');  // 256 bytes
  const std::string prompt = "tavorin" + Sjis(": コメントを入力して下さい．[CTRL+Z で終了]");
  auto refusal = [](const std::string& file, int line) {
    return "tavorin: " + file + Sjis(" の ") + std::to_string(line) + Sjis(" 行目が 255 バイトを超えています.");
  };
  const std::vector<LineRefusal> cases = {
      {"a body file", {"-n", "alpha.beta", "-f", "\\body"}, "body", CrLf({"one", "two", too_long, "four"}), "",
       {refusal("\\body", 3)}},
      {"a body file, Japanese first", {"-n", "alpha.beta", "-f", "body"}, "body", CrLf({kanji_too_long}), "",
       {refusal("body", 1)}},
      {"a last line without its line end", {"-n", "alpha.beta", "-f", "\\body"}, "body", "one\r\n" + too_long, "",
       {refusal("\\body", 2)}},
      {"the console", {"-n", "alpha.beta", "-f"}, "", "", CrLf({"one", too_long}) + "\x1a",
       {prompt, refusal(Sjis("標準入力"), 2)}},
      {"an ID list", {"-I", "peer.example", "-f", "\\ids"}, "ids", CrLf({"<a@b>", "<c@d> " + too_long}), "",
       {refusal("\\ids", 2)}},
      {"the default ACTIVE", {"-C", "peer.example"}, "spool/news/lib/ACTIVE", CrLf({too_long}), "",
       {refusal("\\spool\\news\\lib\\ACTIVE", 1)}},
      {"SIGNATUR", {"-n", "alpha.beta"}, "home/SIGNATUR", CrLf({"-- ", too_long}), "",
       {refusal("\\home\\SIGNATUR", 2)}},
      {"the first line of ORGAN", {"-n", "alpha.beta"}, "spool/news/lib/ORGAN", CrLf({too_long}), "",
       {refusal("\\spool\\news\\lib\\ORGAN", 1)}},
  };
  for (const LineRefusal& c : cases) ExpectRefused(c);

  // 255 bytes fit, in the body, the signature and ORGAN's later lines, and are queued whole.
  SetUp();
  site.Write("body", CrLf({longest, kanji_too_long.substr(0, 255)}));
  site.Write("home/SIGNATUR", CrLf({longest}));
  site.Write("spool/news/lib/ORGAN", CrLf({"Org", too_long}));
  ToolResult r = Run({"-n", "alpha.beta", "-f", "\\body"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string text = Queued("txt");
  EXPECT_NE(text.find("\r\nN" + longest + "\r\nN" + Jis(kanji_too_long.substr(0, 255)) + "\r\nN\r\nN" + longest +
                      "\r\n"),
            std::string::npos);
}

TEST_F(ComposerTest, LongFullNamesAndOrganisationsAreFoldedNotCut) {
  std::string kanji;
  // 127 characters of 2 bytes make 254, just within 255. The organisation takes the first 160
  // bytes, an even number, so 80 whole characters and no half one.
  for (int i = 0; i < 127; ++i) kanji += Sjis("山");
  env["FULLNAME"] = kanji;  // 254 bytes
  site.Write("spool/news/lib/ORGAN", CrLf({kanji.substr(0, 160)}));
  ToolResult r = Run({"-n", "alpha.beta"});
  EXPECT_EQ(r.status, 0) << r.out;
  const Lines lines = SplitCrLf(Queued("txt"));
  // From "NOrganization:" to "NApproved:": the two headers, folded, every line ASCII and short.
  auto org = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("NOrganization: =?"); });
  auto approved = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("NApproved: "); });
  // These two stop the test at once, because the loop and std::prev below need both iterators to
  // point at real lines.
  ASSERT_NE(org, lines.end());
  ASSERT_NE(approved, lines.end());
  int from_lines = 0, continuation = 0;
  for (auto it = org; it != approved; ++it) {
    // The 1 is for the N in front of each line, which does not count towards the folding width.
    EXPECT_LE(it->size(), 1 + kFoldedLineWidth) << *it;
    EXPECT_EQ(it->find_first_of("\x1b\x80"), std::string::npos) << *it;
    if (it->starts_with("NFrom: guest@gw.site.example (=?")) ++from_lines;
    // A continuation starts with a blank, which stands behind the N here. The two headers together
    // must have at least five.
    if (it->starts_with("N ")) ++continuation;
  }
  EXPECT_EQ(from_lines, 1);
  EXPECT_GE(continuation, 5);
  // The line before Approved ends the From header. The closing bracket behind a finished encoded
  // word shows that the name was carried to its end and not cut.
  EXPECT_TRUE(std::prev(approved)->ends_with("?=)")) << *std::prev(approved);
}

// A NUL (which a server refuses in an article), a raw ESC (which would change
// the character set of the ISO-2022-JP around it) or any other control byte
// but the tab, in any line the article is made of: refused with its file and
// line, nothing queued.
TEST_F(ComposerTest, AControlByteInAnyLineTheArticleIsMadeOfIsRefusedNamingItsFileAndLine) {
  auto refusal = [](const std::string& file, int line, const std::string& hex) {
    return "tavorin: " + file + Sjis(" の ") + std::to_string(line) + Sjis(" 行目に制御文字があります (") + hex + ")";
  };
  // Many lines held at once, the bad one far into the bulk copy's buffer.
  std::string many;
  for (int i = 1; i < 700; ++i) many += "line " + std::to_string(i) + " of a long body\r\n";
  const std::string prompt = "tavorin" + Sjis(": コメントを入力して下さい．[CTRL+Z で終了]");
  const std::vector<LineRefusal> cases = {
      {"a NUL in a body", {"-n", "alpha.beta", "-f", "\\body"}, "body", std::string("one\r\nline with \0 nul\r\n", 21),
       "", {refusal("\\body", 2, "0x00")}},
      {"a raw ESC in Shift-JIS", {"-n", "alpha.beta", "-f", "\\body"}, "body",
       Sjis("山田\r\n") + "\x1b$B;3\x1b(B\r\n", "", {refusal("\\body", 2, "0x1B")}},
      {"DEL", {"-n", "alpha.beta", "-f", "\\body"}, "body", "a\x7f\r\n", "", {refusal("\\body", 1, "0x7F")}},
      {"form feed", {"-n", "alpha.beta", "-f", "\\body"}, "body", "page\r\n\x0c\r\n", "", {refusal("\\body", 2, "0x0C")}},
      {"LF-ended lines", {"-n", "alpha.beta", "-f", "\\body"}, "body", "a\nb\x01\n", "", {refusal("\\body", 2, "0x01")}},
      {"many lines held at once", {"-n", "alpha.beta", "-f", "\\body"}, "body", many + "bad\x08\r\n" + many, "",
       {refusal("\\body", 700, "0x08")}},
      {"the console", {"-n", "alpha.beta", "-f"}, "", "", std::string("one\r\ntwo\0\r\n\x1a", 12), {prompt, refusal(Sjis("標準入力"), 2, "0x00")}},
      {"a checkgroups description", {"-C", "peer.example"}, "spool/news/lib/ACTIVE",
       std::string("fj.a\tA.\r\nfj.b\tB\0.\r\n", 18), "", {refusal("\\spool\\news\\lib\\ACTIVE", 2, "0x00")}},
      {"an ID list", {"-I", "peer.example", "-f", "\\ids"}, "ids", "<a@b>\r\n<c@d>\x1b\r\n", "",
       {refusal("\\ids", 2, "0x1B")}},
      {"SIGNATUR", {"-n", "alpha.beta"}, "home/SIGNATUR", "-- \r\nGuest\x07\r\n", "",
       {refusal("\\home\\SIGNATUR", 2, "0x07")}},
      {"ORGAN", {"-n", "alpha.beta"}, "spool/news/lib/ORGAN", "Org\x0c\r\n", "",
       {refusal("\\spool\\news\\lib\\ORGAN", 1, "0x0C")}},
  };
  for (const LineRefusal& c : cases) ExpectRefused(c);
  // A tab is text; ORGAN's later lines are never sent.
  SetUp();
  site.Write("body", many + "a\tb\r\n");
  site.Write("spool/news/lib/ORGAN", CrLf({"Org", std::string("x\0y", 3)}));
  ToolResult r = Run({"-n", "alpha.beta", "-f", "\\body"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(Queued("txt").find("\r\nNa\tb\r\n"), std::string::npos);
}

// A checkgroups list covers the hierarchies its Control line names, once
// each group, and only groups a server creates: any other line is refused
// with its number, nothing queued.
TEST_F(ComposerTest, ACheckgroupsLineOutsideTheScopeTwiceOrOfAReservedNameIsRefused) {
  auto refusal = [](int line, const std::string& why) {
    return "tavorin: \\list" + Sjis(" の ") + std::to_string(line) + Sjis(" 行目は checkgroups の行ではありません (") +
           why + ")";
  };
  struct Case {
    Lines scopes, list;
    std::string printed;  // empty: queued
  };
  const std::vector<Case> cases = {
      {{"local"}, {"local.a\tA.", "local\tThe hierarchy itself.", "local.b.c\tC."}, ""},
      {{"local"}, {"local.a\tA.", "fj.comp\tOutside."}, refusal(2, "\"fj.comp\" is outside --scope local")},
      {{"local"}, {"localx.a\tA."}, refusal(1, "\"localx.a\" is outside --scope local")},
      {{"local", "fj"}, {"fj.a\tA.", "local.a\tA.", "jp.a\tA."}, refusal(3, "\"jp.a\" is outside --scope local fj")},
      {{"fj", "!fj.test"}, {"fj.a\tA.", "fj.test.b\tB."},
       refusal(2, "\"fj.test.b\" is under --scope !fj.test, which the list leaves out")},
      {{"!fj.test"}, {"local.a\tA.", "fj.test\tT."}, refusal(2, "\"fj.test\" is under --scope !fj.test, which the list leaves out")},
      {{}, {"local.a\tA.", "local.b\tB.", "local.a\tAgain."}, refusal(3, "\"local.a\" is listed twice (first on line 1)")},
      {{}, {"local.a\tA.", "control.cancel\tC."},
       refusal(2, "\"control.cancel\" is no group a server creates: control.* is a reserved hierarchy")},
      {{}, {"Local.Test\tT."}, refusal(1, "\"Local.Test\" is no group a server creates: servers create groups in lower case only")},
  };
  for (const Case& c : cases) {
    site.Remove("spool/mqueue");
    SetUp();
    site.Write("list", CrLf(c.list));
    Lines args = {"-C", "peer.example", "-f", "\\list"};
    for (const std::string& scope : c.scopes) args.insert(args.end(), {"--scope", scope});
    ToolResult r = Run(args);
    SCOPED_TRACE(c.list.back());
    if (c.printed.empty()) {
      EXPECT_EQ(r.status, 0) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, CrLf({"tavorin: start", c.printed, "tavorin: end"}));
    ExpectNothingQueued();
  }
}

// The article's size as a news server stores it (CR LF line ends, a leading
// dot doubled, the final "." line) is held to the site's limit: an article
// of exactly the limit is queued, one byte more is refused with one line
// and nothing queued. A checkgroups list is cut off in the composer already.
TEST_F(ComposerTest, AnArticleLargerThanTheSitesLimitIsRefusedBeforeAnythingIsQueued) {
  const std::string definition = site.Read("ETC/NETWORK.DEF");
  auto limit = [&](const std::string& bytes) {
    site.Write("ETC/NETWORK.DEF", definition + "define     tavorin.MaxArticleSize " + bytes + "\r\n");
  };
  std::string body;
  for (int i = 0; i < 40; ++i) body += Sjis(".山田 ｶﾀｶﾅ line ") + std::to_string(i) + "\r\n";
  site.Write("body", body);
  // The size of what is queued, counted from the queued text itself.
  limit("0");
  ASSERT_EQ(Run({"-n", "alpha.beta", "-f", "\\body"}).status, 0);
  const Lines queued = SplitCrLf(site.Read("spool/mqueue/42.txt"));
  std::uint64_t stored = 3;
  bool article = false;
  for (const std::string& line : queued) {
    if (article) stored += line.size() - 1 + 2 + (line.size() > 1 && line[1] == '.' ? 1 : 0);
    article = article || line.empty();
  }
  ASSERT_GT(stored, body.size());
  const std::string refusal = "tavorin: the article is larger than the site's limit of " + std::to_string(stored - 1) +
                              " bytes as a news server stores it (INN's maxartsize; define tavorin.MaxArticleSize "
                              "<bytes> in NETWORK.DEF for another); nothing is queued";
  struct Case {
    std::uint64_t limit;
    bool queued;
  };
  for (const Case& c : {Case{stored, true}, Case{stored - 1, false}}) {
    site.Remove("spool/mqueue");
    SetUp();
    site.Write("body", body);
    limit(std::to_string(c.limit));
    ToolResult r = Run({"-n", "alpha.beta", "-f", "\\body"});
    if (c.queued) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(SplitCrLf(site.Read("spool/mqueue/42.txt")).size(), queued.size());
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(SplitCrLf(r.out).at(2), refusal);
    EXPECT_EQ(site.List("spool/mqueue"), (Lines{"queue.lock", "sequence.seq"}));
    EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");
    EXPECT_EQ(site.List("tmp"), Lines{});
  }
  // A body larger than the limit as the composer wrote it is refused before
  // the queue's turn is taken: no lock file is made.
  site.Remove("spool/mqueue");
  SetUp();
  site.Write("body", body);
  limit(std::to_string(body.size() - 1));
  ToolResult large = Run({"-n", "alpha.beta", "-f", "\\body"});
  EXPECT_EQ(large.status, 1);
  ExpectNothingQueued();
  // A list larger than the limit before it is converted is not read further.
  site.Remove("spool/mqueue");
  SetUp();
  std::string list;
  for (int i = 0; i < 2000; ++i) list += "local.g" + std::to_string(i) + "\tGroup.\r\n";
  site.Write("list", list);
  limit("10000");
  ToolResult r = Run({"-C", "peer.example", "-f", "\\list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, CrLf({"tavorin: start",
                         "tavorin: the article is larger than the site's limit of 10000 bytes as a news server "
                         "stores it (INN's maxartsize; define tavorin.MaxArticleSize <bytes> in NETWORK.DEF for "
                         "another); nothing is queued",
                         "tavorin: end"}));
  ExpectNothingQueued();
}

// A full name is a comment of the From line: every From must parse as an
// address with its comment whole, as Python's email package reads it with
// its default policy (no defect), the comment's encoded-words decoding to
// the name (blanks aside). Backslashes and parentheses without their pair
// are quoted, beside Japanese too; pairs stay a comment inside the comment,
// as always; a Shift-JIS character whose trail byte is 0x5C (表, ソ) is
// left alone.
TEST_F(ComposerTest, EveryFromParsesWithTheFullNameAsItsComment) {
  if (std::system("python3 -c 'import email.policy' >/dev/null 2>&1") != 0) {
    SKIP_PROMISE("python3 with its email package is not installed (scripts/install-deps python3)");
  }
  const Lines names = {"Taro Yamada", "a)b(c", "abc\\", "(a)", "((x", "a\\(b", "山田 太郎", "山田(営業)",
                       "山田)", "(株)表示ソフト", "a(b)c)d((e)", ")(", "表\\ソ\\", "ｶﾀｶﾅ (ﾃｽﾄ", std::string(200, 'x') + "(",
                       "表示ソフト 開発部 (東京) 山田"};
  std::string table;
  for (const std::string& name : names) {
    site.Remove("spool/mqueue");
    SetUp();
    env["FULLNAME"] = Sjis(name);
    ToolResult r = Run({"-n", "alpha.beta"});
    ASSERT_EQ(r.status, 0) << name << "\n" << r.out;
    // The From line and its continuation lines, without the N in front.
    std::string from;
    for (const std::string& line : SplitCrLf(site.Read("spool/mqueue/42.txt"))) {
      if (line.starts_with("NFrom: ")) {
        from = line.substr(1);
      } else if (!from.empty() && line.starts_with("N ")) {
        from += "\n" + line.substr(1);
      } else if (!from.empty()) {
        break;
      }
    }
    ASSERT_FALSE(from.empty()) << name;
    EXPECT_EQ(from.find('\x1b'), std::string::npos) << name;  // no raw ISO-2022-JP
    table += name + "\t" + from + "\f";
  }
  site.Write("froms", table);
  const std::string script = R"(
import base64, re, sys, unicodedata
import email, email.policy
import email._header_value_parser as parser
failed = 0
for entry in open(sys.argv[1], encoding="utf-8").read().split("\f")[:-1]:
    name, line = entry.split("\t", 1)
    message = email.message_from_string(line + "\n\nbody\n", policy=email.policy.default)
    header = message["From"]
    addresses = [a.addr_spec for a in header.addresses]
    tree, rest = parser.get_address_list(line[len("From: "):].replace("\n", ""))
    comments = []
    def walk(token):
        if isinstance(token, parser.Comment):
            comments.append(token.content)
        if isinstance(token, list):
            for t in token:
                walk(t)
    walk(tree)
    def decode(m):
        return base64.b64decode(m.group(1)).decode("iso2022_jp")
    text = re.sub(r"=\?ISO-2022-JP\?B\?([^?]*)\?=", decode, comments[0]) if comments else None
    # The first comment found is the outermost: the name, pairs of parentheses inside it.
    if header.defects or tree.all_defects or rest or addresses != ["guest@gw.site.example"] or not comments:
        print("FAIL", repr(name), repr(line), header.defects, tree.all_defects, addresses, comments)
        failed += 1
    # Half-width katakana are sent widened; blanks between encoded-words are no text.
    elif text.replace(" ", "") != unicodedata.normalize("NFKC", name).replace(" ", ""):
        print("FAIL", repr(name), "comment reads", repr(text))
        failed += 1
sys.exit(1 if failed else 0)
)";
  site.Write("check.py", script);
  const std::string command = "python3 " + site.Path("check.py") + " " + site.Path("froms") + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) said += buffer;
  EXPECT_EQ(pclose(pipe), 0) << said;
}

// A HOME too long for the path of SIGNATUR or VELK.RC is refused, naming it,
// before anything is read under a cut name; a HOME that leaves room is used.
TEST_F(ComposerTest, AHomeTooLongForItsFilesIsRefusedNotCut) {
  site.Write("spool/news/lib/ORGAN", "Example\r\n");
  const std::string long_home = "\\" + std::string(240, 'h');  // + "\SIGNATUR" is 250: fits; + more does not
  site.MakeDir(long_home.substr(1));
  site.Write(long_home.substr(1) + "/SIGNATUR", "-- \r\nsigned\r\n");
  env["HOME"] = long_home;
  ToolResult r = Run({"-n", "local.test"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(site.Read("spool/mqueue/42.txt").find("Nsigned\r\n"), std::string::npos);

  env["HOME"] = "\\" + std::string(250, 'h');
  r = Run({"-n", "local.test"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, CrLf({"tavorin: start",
                         "tavorin: HOME is too long for SIGNATUR: its path would be 260 bytes, more than the 255 a path "
                         "holds",
                         "tavorin: end"}));
  r = Run({"-s", "peer"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, CrLf({"tavorin: start",
                         "tavorin: HOME is too long for VELK.RC: its path would be 259 bytes, more than the 255 a path "
                         "holds",
                         "tavorin: end"}));
  EXPECT_EQ(site.List("spool/mqueue"), (Lines{"42.txt", "42.wrk", "queue.lock", "sequence.seq"}));
}
