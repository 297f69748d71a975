/*
 * Runs the readers of NETWORK.DEF against real files in a temporary site and checks the values,
 * the places searched and the exact lines of a refusal. A test writes the file, calls
 * ReadSiteSettings, SpoolDir or FindSiteDefinition, and compares; the split of a single line is
 * tested without a file. Tests that compare problem lines call SetCommandLine first, since the
 * program name stands in front of those lines, and clear it at the end because that setting
 * outlives the test.
 */
#include "config/site_definition.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "os/environment.h"
#include "support/tool_runner.h"

// Gives a test its own site with no NETWORK.DEF in it and points TAVORIN_ROOT there, so that
// \ETC\NETWORK.DEF means ETC/NETWORK.DEF below site.root().
class SiteDefinitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TAVORIN_ROOT", site.root().c_str(), 1);
    // An ETC from the shell or from an earlier test would replace \ETC in the search, and a file
    // written by Define would not be found.
    unsetenv("ETC");
  }
  void TearDown() override { unsetenv("TAVORIN_ROOT"); }
  void Define(const std::vector<std::string>& lines) { site.Write("ETC/NETWORK.DEF", CrLf(lines)); }
  TempSite site;
};

// In " define Hostname gw" the first word ends at index 0, so kind is empty and the other words
// move one field on; ReadEntries relies on that to skip indented lines.
TEST(SiteEntryFields, SplitOnRunsOfSpacesAndTabs) {
  struct Case { const char* line; const char* kind; const char* name; const char* value; };
  for (const Case& c : {Case{"define Hostname gw", "define", "Hostname", "gw"},
                        {"define\t \tHostname\t\t gw   trailing words", "define", "Hostname", "gw"},
                        {"define Hostname gw \t \t", "define", "Hostname", "gw"},  // blanks after the value
                        {"define\tHostname\tgw\t", "define", "Hostname", "gw"},
                        {"define Hostname \t ", "define", "Hostname", ""},
                        {"define Hostname", "define", "Hostname", ""},
                        {"define", "define", "", ""},
                        {" define Hostname gw", "", "define", "Hostname"},
                        {"#define Hostname gw", "", "", ""},
                        {"", "", "", ""}}) {
    SiteEntryFields f = SplitSiteEntry(ShortText::Truncating(c.line));
    EXPECT_EQ(f.kind, ShortText::Truncating(c.kind)) << c.line;
    EXPECT_EQ(f.name, ShortText::Truncating(c.name)) << c.line;
    EXPECT_EQ(f.value, ShortText::Truncating(c.value)) << c.line;
  }
}

// The library entry is named Miravone.libDir and is found by the wanted text .libDir, which the
// name need only contain. There is no news directory or news user entry, so those two values come
// from fallbacks.
TEST_F(SiteDefinitionTest, EveryAccessorReadsItsEntryWithSlashesTurnedAndTheLastBackslashDropped) {
  Define({"#names and directories of this site", "define     Hostname          myhost",
          "define     Domainname        mydomain", "directory  SpoolDir          c:/spool/",
          "directory  Miravone.libDir   d:\\news\\lib", "file       tavorin.IDlist    d:\\news\\lib\\ids.lst"});
  const SiteSettings s = ReadSiteSettings().settings;
  EXPECT_EQ(s.hostname, ShortText("myhost"));
  EXPECT_EQ(s.domainname, ShortText("mydomain"));
  EXPECT_EQ(s.spool_dir, ShortText("c:\\spool"));
  EXPECT_EQ(s.news_dir, ShortText("c:\\spool\\news"));
  EXPECT_EQ(s.lib_dir, ShortText("d:\\news\\lib"));
  EXPECT_EQ(s.news_user, ShortText("rnews"));
  EXPECT_EQ(s.id_list, ShortText("d:\\news\\lib\\ids.lst"));
  EXPECT_EQ(s.name, ShortText("myhost.mydomain"));
  EXPECT_FALSE(s.signs);
}

// An empty file still counts as found, so the settings are the whole fallback chain: \spool gives
// \spool\news, that gives \spool\news\lib, and that gives the path of the list.
TEST_F(SiteDefinitionTest, AnEmptyFileGivesEveryFallback) {
  Define({});
  const SiteSettings s = ReadSiteSettings().settings;
  EXPECT_EQ(s.hostname, ShortText(""));
  EXPECT_EQ(s.domainname, ShortText(""));
  EXPECT_EQ(s.spool_dir, ShortText("\\spool"));
  EXPECT_EQ(s.news_dir, ShortText("\\spool\\news"));
  EXPECT_EQ(s.lib_dir, ShortText("\\spool\\news\\lib"));
  EXPECT_EQ(s.news_user, ShortText("rnews"));
  EXPECT_EQ(s.id_list, ShortText("\\spool\\news\\lib\\tavorin.lst"));
  EXPECT_EQ(s.name, ShortText("."));
}

TEST_F(SiteDefinitionTest, LookupRules) {
  // "Define" fails on case, and "newsDir" lacks the dot of the wanted .newsDir, so neither line
  // counts. The line of 300 y is over 255 bytes but of kind x, which nothing asks for, so it
  // causes no refusal.
  Define({"Define Hostname wrong-kind", "define MyHostname first", "define Hostname second",
          "directory newsDir no-dot", "directory SpoolDir c:\\spool\\\\",
          "file pellumo.newsfile news", "directory Miravone.newsDir", "directory Miravone.newsDir late",
          "x " + std::string(300, 'y'),
          " define Domainname indented"});
  const SiteSettings s = ReadSiteSettings().settings;
  EXPECT_EQ(s.hostname, ShortText("first"));        // name contained, first match wins
  EXPECT_EQ(s.spool_dir, ShortText("c:\\spool\\"));      // only one final "\" goes
  EXPECT_EQ(s.news_user, ShortText("news"));             // second lookup
  EXPECT_EQ(s.news_dir, ShortText("c:\\spool\\\\news")); // empty value stops the search: fallback
  EXPECT_EQ(s.domainname, ShortText(""));           // a line beginning with a blank never matches
}

TEST_F(SiteDefinitionTest, ValuesLoseOneFinalBackslashBytewise) {
  // A SpoolDir of a lone backslash becomes empty and so takes the fallback. The hostname is the
  // two bytes 0x95 0x5C; the drop looks at the last byte, not at the character it belongs to, and
  // leaves 0x95.
  Define({"directory SpoolDir \\", "define Hostname \x95\x5C"});  // 表 ends in 0x5C
  const SiteSettings s = ReadSiteSettings().settings;
  EXPECT_EQ(s.spool_dir, ShortText("\\spool"));
  EXPECT_EQ(s.hostname, ShortText("\x95"));
}

TEST_F(SiteDefinitionTest, LocationOrder) {
  // With ETC unset, \ETC is tried before the root. The files are added from the last place to the
  // first, so that a new one takes over each time.
  site.Write("NETWORK.DEF", CrLf({"define Hostname root"}));
  EXPECT_EQ(FindSiteDefinition(), ShortText("\\NETWORK.DEF"));
  Define({"define Hostname etc"});
  EXPECT_EQ(FindSiteDefinition(), ShortText("\\ETC\\NETWORK.DEF"));
  site.Write("test/NETWORK.DEF", CrLf({"define Hostname env"}));
  for (const char* etc : {"C:\\test", "C:\\test\\", "/test"}) {
    setenv("ETC", etc, 1);
    EXPECT_EQ(ReadSiteSettings().settings.hostname, ShortText("env")) << etc;
  }
  // \ETC\NETWORK.DEF still exists with hostname etc, but a set ETC takes the place of \ETC, so the
  // root file is next.
  setenv("ETC", "\\nothere", 1);
  EXPECT_EQ(ReadSiteSettings().settings.hostname, ShortText("root"));  // the root file is tried whether or not ETC is set
  unsetenv("ETC");
  chmod(site.Path("ETC/NETWORK.DEF").c_str(), 0444);  // read-only counts as absent
  EXPECT_EQ(ReadSiteSettings().settings.hostname, ShortText("root"));
}

TEST_F(SiteDefinitionTest, APGPsignerEntrySignsEvenWithoutAKey) {
  // A bare "define PGPsigner" sets `signs` through the entry's `present` flag while the signer
  // stays empty, so a caller can tell a missing entry from one that names no key.
  struct Case { std::vector<std::string> lines; bool signs; const char* signer; };
  for (const Case& c : {Case{{"define PGPsigner news@site.example"}, true, "news@site.example"},
                        Case{{"define PGPsigner"}, true, ""},
                        Case{{"define Hostname gw"}, false, ""}}) {
    Define(c.lines);
    const SiteSettings s = ReadSiteSettings().settings;
    EXPECT_EQ(s.signs, c.signs) << c.lines[0];
    EXPECT_EQ(s.signer, ShortText::Truncating(c.signer)) << c.lines[0];
  }
}

// The largest article: INN's default maxartsize, another number of bytes
// where the entry names one, none for 0 (as for INN); anything else is no
// size and refuses the reading, naming the entry.
TEST_F(SiteDefinitionTest, TheArticleSizeLimitIsTheDefaultOrTheEntrysBytes) {
  SetCommandLine({"/usr/bin/tavorin"});
  struct Case { std::vector<std::string> lines; std::uint64_t limit; };
  for (const Case& c : {Case{{"define Hostname gw"}, 1'000'000}, Case{{"define tavorin.MaxArticleSize 250000"}, 250'000},
                        Case{{"define tavorin.MaxArticleSize 0"}, 0},
                        Case{{"define tavorin.MaxArticleSize 123456789012345678"}, 123456789012345678u}}) {
    Define(c.lines);
    const SiteReading reading = ReadSiteSettings();
    EXPECT_FALSE(reading.problem) << c.lines[0];
    EXPECT_EQ(reading.settings.max_article_size, c.limit) << c.lines[0];
  }
  // Four of these hold a character that is not a digit. 1234567890123456789 is digits alone, but
  // has 19 of them and is refused by length, although it would fit in 64 bits.
  for (const char* value : {"1e6", "-1", "1,000,000", "1234567890123456789", "1MB"}) {
    Define({std::string("define tavorin.MaxArticleSize ") + value});
    const SiteReading reading = ReadSiteSettings();
    EXPECT_EQ(reading.problem.kind, SiteDefinitionProblem::Kind::kEntryInvalid) << value;
    EXPECT_TRUE(reading.problem.refused());
    const std::string line = std::string(": tavorin.MaxArticleSize ") + value +
                             " in NETWORK.DEF is no size in bytes (digits; 0 for no limit, as INN's maxartsize)";
    EXPECT_EQ(reading.problem.console_lines, (std::vector<std::string>{"tavorin" + line, "tavorin: end"}));
    EXPECT_EQ(reading.problem.error_lines, std::vector<std::string>{"tavorin" + line});
  }
  SetCommandLine({});
}

// Entries after a Ctrl-Z would be dropped without a word (a signer, a
// cancel secret): the reading is refused with the file and the mark's line.
TEST_F(SiteDefinitionTest, EntriesAfterACtrlZAreAProblemNamingTheLine) {
  // Longer than eight bytes, so the console's "averylon" and the full name on standard error can
  // be told apart.
  SetCommandLine({"/usr/bin/averylongname"});
  Define({"define Hostname gw", "define Domainname site.example"});
  const std::string entries = site.Read("ETC/NETWORK.DEF");
  site.Write("ETC/NETWORK.DEF", entries + "\x1A" "define PGPsigner operator@gw.example\r\n");
  const SiteReading reading = ReadSiteSettings();
  EXPECT_EQ(reading.problem.kind, SiteDefinitionProblem::Kind::kTextAfterEndMark);
  EXPECT_EQ(reading.problem.console_lines,
            (std::vector<std::string>{Sjis("averylon: \\ETC\\NETWORK.DEF の 3 行目の Ctrl-Z の後にまだテキストがあります."),
                                      "averylon: end"}));
  EXPECT_EQ(reading.problem.error_lines,
            std::vector<std::string>{"averylongname: " + site.Path("ETC/NETWORK.DEF") +
                                     " line 3: text after Ctrl-Z (0x1A), which ends a file only at its end"});
  // A line end and a second Ctrl-Z after the mark are no text, so this file is taken.
  site.Write("ETC/NETWORK.DEF", entries + "\x1A\r\n\x1A");
  const SiteReading ended = ReadSiteSettings();
  EXPECT_FALSE(ended.problem);
  EXPECT_EQ(ended.settings.name, ShortText("gw.site.example"));
  SetCommandLine({});
}

// A line is read up to 255 bytes: an entry the run uses on a longer line
// would give it a cut value (another spool, another key). Such an entry is
// refused with the file and line; a long line nothing uses, or a later
// entry of a kind already found, is no one's business.
TEST_F(SiteDefinitionTest, AnEntryTooLongToReadWholeIsAProblemNamingTheLine) {
  SetCommandLine({"/usr/bin/averylongname"});
  const std::string long_dir = "/spool/" + std::string(260, 'd');
  struct Case { const char* what; std::vector<std::string> lines; bool refused; };
  const std::vector<Case> cases = {
      {"a used entry", {"define Hostname gw", "directory SpoolDir " + long_dir}, true},
      {"a used entry whose blanks reach past the cut",
       {"define Hostname gw", "directory SpoolDir" + std::string(250, ' ') + "/spool"}, true},
      {"a used entry with a whole value and a long tail of words",
       {"define Hostname gw", "directory SpoolDir /spool " + std::string(300, 'x')}, false},
      {"a comment", {"# " + std::string(300, 'c'), "define Hostname gw"}, false},
      {"an entry of another kind", {"define Hostname gw", "define Unused " + std::string(300, 'u')}, false},
      {"a second entry of a kind already found",
       {"directory SpoolDir /spool", "directory SpoolDir " + long_dir}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Define(c.lines);
    const SiteReading reading = ReadSiteSettings();
    if (!c.refused) {
      EXPECT_FALSE(reading.problem);
      continue;
    }
    EXPECT_EQ(reading.problem.kind, SiteDefinitionProblem::Kind::kEntryTooLong);
    EXPECT_TRUE(reading.problem.refused());
    EXPECT_EQ(reading.problem.console_lines,
              (std::vector<std::string>{Sjis("averylon: \\ETC\\NETWORK.DEF の 2 行目が 255 バイトを超えています."),
                                        "averylon: end"}));
    EXPECT_EQ(reading.problem.error_lines,
              std::vector<std::string>{"averylongname: " + site.Path("ETC/NETWORK.DEF") +
                                       " line 2: the SpoolDir entry is longer than 255 bytes, and its value would be cut"});
    // SpoolDir asks for a single entry but goes through the same reading, so it meets the same
    // refusal.
    SiteDefinitionProblem lookup;
    SpoolDir(&lookup);
    EXPECT_EQ(lookup.kind, SiteDefinitionProblem::Kind::kEntryTooLong);
  }
  SetCommandLine({});
}

// Nothing is printed here: the run's end is main's, with the help text for
// the console and the places looked at for standard error.
TEST_F(SiteDefinitionTest, AFileFoundNowhereIsAProblemWithTheHelpTextAndThePlacesLookedAt) {
  SetCommandLine({"/usr/bin/averylongname"});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const SiteReading reading = ReadSiteSettings();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const SiteDefinitionProblem& problem = reading.problem;
  EXPECT_EQ(problem.kind, SiteDefinitionProblem::Kind::kNotFound);
  // The count follows kHelpText: a line added there changes this number.
  ASSERT_EQ(problem.console_lines.size(), 13u);
  EXPECT_EQ(problem.console_lines[0], Sjis("averylon: NETWORK.DEF の所在が確認出来ません."));  // the console's 8 bytes
  EXPECT_EQ(problem.console_lines[2], "averylon:");
  EXPECT_EQ(problem.error_lines,
            (std::vector<std::string>{"averylongname: NETWORK.DEF not found; looked at:",
                                      "averylongname:   " + site.Path("ETC/NETWORK.DEF") + ": No such file or directory",
                                      "averylongname:   " + site.Path("NETWORK.DEF") + ": No such file or directory"}));
  SiteDefinitionProblem lookup;
  // The fallback comes back even though nothing was read, so the kind is what tells a caller of
  // the failure.
  EXPECT_EQ(SpoolDir(&lookup), ShortText("\\spool"));
  EXPECT_EQ(lookup.kind, SiteDefinitionProblem::Kind::kNotFound);

  // The file is searched for anew on each call, so one written after a failure is found at once.
  Define({"directory SpoolDir d:/queues"});
  EXPECT_FALSE(ReadSiteSettings().problem);
  SiteDefinitionProblem none;
  EXPECT_EQ(SpoolDir(&none), ShortText("d:\\queues"));
  EXPECT_FALSE(none);
  SetCommandLine({});
}
