/*
 * Runs argument lists through ReadCommandLine against a site definition and compares the run state
 * or the verdict kind that comes out. Parse serves the lists that must end in a run, while the
 * verdict table calls ReadCommandLine itself because its rows may stop short of one. The settings
 * are read anew for each list, so a test that rewrites ETC/NETWORK.DEF or the environment sees the
 * change in its next parse. The tests at the end need no site: they check the command table and
 * the two operator reports on values passed in directly.
 */
#include "main/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "os/environment.h"
#include "support/recording_reporter.h"
#include "support/skip.h"
#include "support/tool_runner.h"

// GoogleTest builds a new fixture for each test, but the parses within one test share its
// reporter, so a test that compares warnings has to count those of all its parses so far.
class CommandLineTest : public InProcessSiteTest {
 protected:
  // A FULLNAME in the shell that starts the tests would otherwise show up in FullName, so a test
  // that wants one sets it after this.
  void SetUp() override {
    InProcessSiteTest::SetUp();
    unsetenv("FULLNAME");
  }

  // ReadCommandLine takes no argument list, so the list goes in through SetCommandLine first, with
  // a program path in front as argv has it. A verdict other than a run is noted as a failure but
  // does not stop the test: the state as far as it was filled is still returned.
  RunState Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "C:\\BIN\\TAVORIN.EXE");
    SetCommandLine(args);
    RunState run;
    EXPECT_TRUE(ReadCommandLine(run, ReadSiteSettings().settings, reporter).run());
    return run;
  }
  RecordingReporter reporter;
};

// The value of -a lands in two places: alone in TargetDomain, and as the first entry of
// AddmeGroups, to which the plain arguments are added with commas.
TEST_F(CommandLineTest, AddmeCollectsItsOwnDomainFirst) {
  RunState run = Parse({"-a", "dom", "g1", "g2"});
  EXPECT_TRUE(run.Has(Command::kAddme));
  EXPECT_EQ(run.TargetDomain, ShortText("dom"));
  EXPECT_EQ(run.AddmeGroups, ShortText("dom,g1,g2"));
  EXPECT_EQ(run.CommandWord, ShortText("addme"));
  // a later plain argument is collected too, but the value of -f names a file
  EXPECT_EQ(Parse({"-a", "dom", "-f", "body", "g3"}).AddmeGroups, ShortText("dom,g3"));
  // Without groups the list is the domain alone, with no comma after it.
  EXPECT_EQ(Parse({"-a", "dom"}).AddmeGroups, ShortText("dom"));
}

// The operator is USER, else LOGNAME (what cron sets), else the real user's
// login, never the program's name while the user id has a login.
TEST_F(CommandLineTest, TheOperatorIsUserElseLognameElseTheRealUsersLogin) {
  // The login depends on who runs the tests, so the expected name is taken from the process and
  // not written down here.
  const RealUser real = RealUserOfProcess();
  if (real.login.empty()) SKIP_PROMISE("the user running the tests has no login in the user database");
  struct Case { const char* user; const char* logname; const char* name; };
  // A null stands for an unset variable and "" for one that is set but empty; both fall through to
  // the next source. Parse expects a run for guest too, which OperatorReport grants only to that
  // user, root or the spool's owner.
  for (const Case& c : {Case{"guest", "other", "guest"}, Case{nullptr, "guest", "guest"}, Case{"", "guest", "guest"},
                        Case{nullptr, nullptr, real.login.c_str()}, Case{"", "", real.login.c_str()}}) {
    c.user ? setenv("USER", c.user, 1) : unsetenv("USER");
    c.logname ? setenv("LOGNAME", c.logname, 1) : unsetenv("LOGNAME");
    // A login may be longer than a ShortText holds, so the expected name is cut the same way
    // before the comparison.
    EXPECT_EQ(Parse({"-n", "alpha.beta"}).UserName, ShortText::Truncating(c.name)) << (c.user ? c.user : "unset") << " "
                                                                      << (c.logname ? c.logname : "unset");
  }
}

// A walk that stepped over the value once -f had taken it would leave NoSignature false here.
TEST_F(CommandLineTest, AnOptionsValueIsStillExaminedInItsOwnTurn) {
  RunState run = Parse({"-n", "grp", "-f", "-N"});
  EXPECT_EQ(run.InputFileName, ShortText("-N"));
  EXPECT_TRUE(run.NoSignature);
  EXPECT_TRUE(run.BodyFromFile);
}

TEST_F(CommandLineTest, SlashIntroducesAnOptionOnlyAsSlashAndOneCharacter) {
  RunState run = Parse({"/n", "alpha.beta", "/q"});
  EXPECT_TRUE(run.Has(Command::kNewgroup));
  EXPECT_TRUE(run.RelayQueue);
  EXPECT_EQ(run.TargetNewsgroups, ShortText("alpha.beta"));
  // "-" still takes the letter and ignores the rest
  EXPECT_TRUE(Parse({"-nfoo", "alpha.beta"}).Has(Command::kNewgroup));
  // a longer argument that begins with "/" is a path: a value, never "/v"
  run = Parse({"-C", "peer", "-f", "/var/lib/tavorin/ACTIVE"});
  // The whole mask is compared, not one bit with Has, so a second command read out of the path
  // would fail the test.
  EXPECT_EQ(run.CommandsGiven, 1u << static_cast<unsigned>(Command::kCheckgroups));
  EXPECT_EQ(run.InputFileName, ShortText("/var/lib/tavorin/ACTIVE"));
  // The path is visited in its own turn between -f and -n, and must not disturb the value that -n
  // takes after it.
  EXPECT_EQ(Parse({"-f", "/var/tmp/desc.txt", "-n", "local.test"}).TargetNewsgroups, ShortText("local.test"));
}

// CommandsGiven has one bit for each command, so -n given twice still counts as one command and is
// no mistake, unlike -n with -r. The flags between and after the two stay set.
TEST_F(CommandLineTest, ARepeatedCommandKeepsItsLastValueAndFlagsAccumulate) {
  RunState run = Parse({"-n", "a", "-q", "-n", "b", "-N"});
  EXPECT_EQ(run.CommandsGiven, 1u << static_cast<unsigned>(Command::kNewgroup));
  EXPECT_EQ(run.TargetNewsgroups, ShortText("b"));
  EXPECT_EQ(run.CommandWord, ShortText("newgroup"));
  EXPECT_TRUE(run.RelayQueue);
  EXPECT_TRUE(run.NoSignature);
}

TEST_F(CommandLineTest, DefaultsForBodyFiles) {
  // The library directory is given a value of its own here, so that the default names below show
  // where their directory comes from.
  site.Write("ETC/NETWORK.DEF", CrLf({"define Hostname gw", "define Domainname site.example",
                                      "directory SpoolDir /spool", "directory Miravone.libDir \\lib"}));
  RunState ihave = Parse({"-I", "peer"});
  EXPECT_EQ(ihave.InputFileName, ShortText("\\lib\\tavorin.lst"));
  EXPECT_TRUE(ihave.BodyFromFile);
  RunState checkgroups = Parse({"-C", "peer"});
  EXPECT_EQ(checkgroups.InputFileName, ShortText("\\lib\\ACTIVE"));
  // With nothing after it, -f still asks for a body from a file but leaves the name empty.
  RunState stdin_body = Parse({"-n", "grp", "-f"});
  EXPECT_TRUE(stdin_body.BodyFromFile);
  EXPECT_TRUE(stdin_body.InputFileName.empty());
  // -f as the last argument is the console for the commands with a default body too
  for (const char* letter : {"-I", "-S", "-A", "-C"}) {
    // The command letter alone would bring its default file name, as -I and -C do above; an -f
    // without a value has to leave the name empty all the same.
    RunState console = Parse({letter, "peer", "-f"});
    EXPECT_TRUE(console.BodyFromFile) << letter;
    EXPECT_TRUE(console.InputFileName.empty()) << letter;
  }
  // -c keeps its article in the same field as a body file's name, so BodyFromFile is what tells
  // the two apart.
  RunState cancel = Parse({"-c", "article"});
  EXPECT_EQ(cancel.InputFileName, ShortText("article"));
  EXPECT_FALSE(cancel.BodyFromFile);  // the article to cancel is not a body
  // A -c without a value is a complete command, so this parse has to end in a run as well.
  EXPECT_FALSE(Parse({"-c"}).BodyFromFile);
}

TEST_F(CommandLineTest, OperatorNames) {
  RunState run = Parse({"-s", "peer"});
  // Nothing in this test has set USER yet, so guest comes from the fixture's environment.
  EXPECT_EQ(run.UserName, ShortText("guest"));
  EXPECT_EQ(run.FullName, ShortText(""));
  // The program's name is the last part of the path in small letters, without directory and
  // extension: C:\BIN\TAVORIN.EXE gives tavorin.
  EXPECT_EQ(run.ProgramName, ShortText("tavorin"));
  EXPECT_EQ(run.SiteFqdn, ShortText("gw.site.example"));
  setenv("USER", "ncop", 1);
  setenv("FULLNAME", "Taro", 1);
  run = Parse({"-s", "peer"});
  EXPECT_EQ(run.UserName, ShortText("ncop"));
  EXPECT_EQ(run.FullName, ShortText("Taro"));
  // The same rule with "/" as separator; averylongname has 13 characters and is cut to its first
  // 8, averylon.
  SetCommandLine({"/opt/bin/averylongname", "-s", "x"});
  ReadCommandLine(run, ReadSiteSettings().settings, reporter);
  EXPECT_EQ(run.ProgramName, ShortText("averylon"));
}

// FULLNAME is the operator's text: what it cannot carry is warned about as
// it is read, through the run's reporter, and the run goes on.
TEST_F(CommandLineTest, AFullNameCharacterWithoutAJisFormIsWarnedAbout) {
  // The definition names the character set itself, so the bytes of FULLNAME are read as UTF-8
  // whatever locale the tests run under.
  site.Write("ETC/NETWORK.DEF", CrLf({"define Hostname gw", "define Domainname site.example",
                                      "directory SpoolDir \\spool", "define tavorin.Charset UTF-8"}));
  setenv("FULLNAME", "Taro \xF0\x9F\x98\x80", 1);
  RunState run = Parse({"-s", "peer"});
  // The four bytes F0 9F 98 80 are U+1F600; in their place stands U+3013, which is 81 AC in
  // Shift-JIS.
  EXPECT_EQ(run.FullName, ShortText("Taro \x81\xAC"));
  EXPECT_EQ(reporter.warnings, (std::vector<std::string>{
                                   "tavorin: warning: FULLNAME line 1: U+1F600 has no JIS X 0208 character, sent as "
                                   "U+3013"}));
  // The warning must not turn up among the console lines as well.
  EXPECT_EQ(reporter.console, std::vector<std::string>());
  // The character set chosen above must not reach later tests, so the standard definition is put
  // back and parsed once.
  site.InstallStandardSite();
  unsetenv("FULLNAME");
  Parse({"-s", "peer"});  // the locale decides again
}

// Only the kind of the verdict is compared, not its lines. The walk ends at the first fixed text,
// so -x before -V gives the hint, while -V after a complete command still gives the version. The
// checks of the whole line come after the walk.
TEST_F(CommandLineTest, VerdictsForTheFixedTextsAndTheMistakes) {
  struct Case { std::vector<std::string> args; VerdictKind kind; };
  const VerdictKind mistake = VerdictKind::kUsageAfterMistake;
  const VerdictKind refused = VerdictKind::kBadValue;
  // An empty value counts as missing, and a later good one does not mend it: -n "" -n grp stays a
  // mistake although the last value of a repeated command is the one kept.
  for (const Case& c : {Case{{}, mistake}, {{"-?"}, VerdictKind::kUsage}, {{"--help"}, VerdictKind::kHelp},
                        {{"--help", "-x"}, VerdictKind::kHelp}, {{"--help=x"}, VerdictKind::kHint},
                        {{"-n", "grp", "--moderated=yes"}, refused}, {{"-c", "art", "--force="}, refused},
                        {{"-N"}, mistake}, {{"-n"}, mistake},
                        {{"-s"}, mistake}, {{"-a", "-q"}, mistake},
                        {{"-V", "-s", "peer"}, VerdictKind::kVersion}, {{"-s", "peer", "-V"}, VerdictKind::kVersion},
                        {{"-"}, VerdictKind::kHint}, {{"-x", "-V"}, VerdictKind::kHint},
                        {{"/"}, mistake},  // a path, no option
                        {{"-s", "peer"}, VerdictKind::kRun}, {{"-c"}, VerdictKind::kRun},
                        // a command option whose value is an option, or missing
                        {{"-v", "-n", "local.test"}, mistake}, {{"-n", "/q"}, mistake},
                        {{"-n", "", "-n", "grp"}, mistake}, {{"-n", "-V"}, VerdictKind::kVersion},
                        // -c and -f keep their rules: their value may look like an option
                        {{"-c", "-N"}, VerdictKind::kRun}, {{"-n", "grp", "-f", "-q"}, VerdictKind::kRun},
                        // two different commands
                        {{"-n", "a", "-r", "b"}, mistake}, {{"-c", "art", "-s", "peer"}, mistake},
                        // a shape mistake is told before a bad value; -V before both
                        {{"-v", "-n", "a\r"}, mistake}, {{"-n", "a\r", "-V"}, VerdictKind::kVersion},
                        {{"-n", "a\r"}, refused}, {{"-n", "grp", "ignored\x7f"}, refused}}) {
    // The table's rows are const, so the program path goes into a copy; the failure message then
    // prints the row as it is written above.
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "C:\\BIN\\TAVORIN.EXE");
    SetCommandLine(args);
    // Each row starts from a new run state, or commands of an earlier row could count as given in
    // this one.
    RunState run;
    EXPECT_EQ(ReadCommandLine(run, ReadSiteSettings().settings, reporter).kind, c.kind) << ::testing::PrintToString(c.args);
  }
}

// A row added to kCommands out of the enum's order, or with a letter or word already taken, fails
// here.
TEST(CommandTable, EveryLetterAndWordIsUniqueAndTheRowsFollowTheEnum) {
  std::set<char> letters;
  // The words are held as std::string so that they are compared by their characters and not by
  // address.
  std::set<std::string> words;
  for (const CommandRow& row : kCommands) {
    EXPECT_TRUE(letters.insert(row.letter).second) << row.letter;
    EXPECT_TRUE(words.insert(row.word).second) << row.word;
    // Addresses are compared: RowOf has to give this very row, not one that looks like it.
    EXPECT_EQ(&RowOf(row.command), &row);
    EXPECT_EQ(CommandForLetter(row.letter), &row);
    // A command that names a site carries the site in TargetDomain, and only such a one.
    EXPECT_EQ(row.names_site, row.value == ValueField::kTargetDomain) << row.word;
  }
  // Options that are no commands, such as f, q and N, and unknown letters such as x must find no
  // row.
  for (char other : {'f', 'q', 'N', 'V', '?', 'x', 'D'}) EXPECT_EQ(CommandForLetter(other), nullptr) << other;
}

// An empty report means that the name may be used. The name is compared exactly, so Ncop is
// refused to ncop; user id 0 and the owner's id pass whatever the name.
TEST(OperatorReport, TheNameMustBeTheRealUsersUnlessRootOrTheSpoolsOwnerRuns) {
  const unsigned owner = 500;
  struct Case { const char* what; const char* value; RealUser real; const unsigned* spool_owner; bool refused; };
  // User id 500 passes with the owner known and is refused with a null owner: not knowing the
  // owner never widens who may send.
  const std::vector<Case> cases = {
      {"the real user's login", "ncop", {1001, "ncop"}, &owner, false},
      {"another user's login", "ncop", {1002, "other"}, &owner, true},
      {"a name in other letter case", "Ncop", {1001, "ncop"}, &owner, true},
      {"root sends for anyone", "ncop", {0, "root"}, &owner, false},
      {"the spool's owner sends for anyone", "ncop", {500, "news"}, &owner, false},
      {"the spool's owner not known", "ncop", {500, "news"}, nullptr, true},
      {"a real user without a name", "ncop", {1003, ""}, &owner, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!OperatorReport("USER", c.value, c.real, c.spool_owner).empty(), c.refused) << c.what;
  }
  // The real user is described by login and id, or by the id alone when there is no login, as in
  // the second text.
  EXPECT_EQ(OperatorReport("LOGNAME", "ncop", {1002, "other"}, &owner),
            ": LOGNAME: ncop is not the user running this program, other (user id 1002); only root or the spool's "
            "owner may send in another user's name");
  EXPECT_EQ(OperatorReport("USER", "ncop", {1003, ""}, nullptr),
            ": USER: ncop is not the user running this program, user id 1003; only root or the spool's owner may "
            "send in another user's name");
}

// Here ids are compared, not names: name_uid is the user whose login the program's name happens to
// be. A program named like root's login gives its caller nothing, since only the real user's id
// counts, so name_uid 0 run by 1002 is refused.
TEST(ProgramNameOperatorReport, AnotherUsersLoginAsTheProgramsNameIsRefusedUnlessRootOrTheSpoolsOwnerRuns) {
  const unsigned owner = 500;
  struct Case { const char* what; unsigned name_uid; RealUser real; const unsigned* spool_owner; bool refused; };
  const std::vector<Case> cases = {
      {"the real user's own login", 1001, {1001, "ncop"}, &owner, false},
      {"another user's login", 1001, {1002, "other"}, &owner, true},
      {"root's login, run by another user", 0, {1002, "other"}, &owner, true},
      {"root runs it", 1001, {0, "root"}, &owner, false},
      {"the spool's owner runs it", 1001, {500, "news"}, &owner, false},
      {"the spool's owner not known", 1001, {500, "news"}, nullptr, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!ProgramNameOperatorReport("ncop", c.name_uid, c.real, c.spool_owner).empty(), c.refused) << c.what;
  }
  // A real user without a login is the case in which the program's name is used at all, so the
  // full text is checked with one.
  EXPECT_EQ(ProgramNameOperatorReport("ncop", 1001, {1003, ""}, nullptr),
            ": USER and LOGNAME are not set, and the program's name ncop, which stands in for them, is the login of "
            "another user than the one running this program, user id 1003; only root or the spool's owner may send "
            "in another user's name");
}
