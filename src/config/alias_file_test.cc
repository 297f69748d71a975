#include "config/alias_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "os/environment.h"
#include "config/site_definition.h"
#include "support/recording_reporter.h"
#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

class AliasFileTest : public InProcessSiteTest {
 protected:
  // The result and the console line it asks for; the report for standard
  // error is left in `notice`. Nothing is printed.
  std::pair<std::string, std::string> Resolve(const std::string& name) {
    notice = {};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string value = ResolveAlias(ShortText::Truncating(name), &notice).str();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    return {value, notice.console_line};
  }
  std::pair<std::string, std::string> Organization() {
    notice = {};
    testing::internal::CaptureStdout();
    bool longer = false;
    std::string value = ReadOrganization(ReadSiteSettings().settings.lib_dir, &longer, &notice, reporter).str();
    EXPECT_EQ(reporter.warnings, std::vector<std::string>());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return {value, notice.console_line};
  }
  ReadingNotice notice;
  RecordingReporter reporter;
};

const std::string kAliasUnreadable = Sjis("VELK.RC が読めません.");

}  // namespace

TEST_F(AliasFileTest, Lookups) {
  struct Case { Lines file; std::string name; std::string value; };
  const Lines hub = {"alias hub newshub"};
  const std::vector<Case> cases = {
      {hub, "hub", "newshub"},
      {hub, "HUB", "newshub"},                      // names ignore ASCII case
      {hub, "hu", "newshub"},                       // prefix match
      {hub, "hubs", "hubs"},                        // no match: the name unchanged
      {hub, "HubX", "HubX"},                        // ... in its own letter case
      {hub, "", ""},                                // an empty name matches nothing
      {{"ALIAS Hub NewsHub"}, "hub", "newshub"},    // the value comes back lower-cased
      {{"alias hub"}, "hub", ""},                   // no value
      {{"alias hub\tnewshub"}, "hub", "newshub"},   // a tab separates like a space
      {{"alias\thub\t \tnews@peer.example"}, "hub", "news@peer.example"},
      {{"alias hub news gate"}, "hub", "news gate"},  // the rest of the line, blanks inside it too
      // Blanks and tabs at the end of the line are no part of the value.
      {{"alias hub\tnews gate\t"}, "hub", "news gate"},
      {{"alias hub hub.example.jp    "}, "hub", "hub.example.jp"},
      {{"alias hub news@peer.example \t \t"}, "hub", "news@peer.example"},
      {{"alias hub  \t "}, "hub", ""},
      {{"alias hub \t", "alias hubby later"}, "hub", ""},   // still an exact match, with no value
      {{"alias    hub     newshub"}, "hub", "newshub"},
      {{"  alias hub newshub"}, "hub", "hub"},      // blanks before "alias": not an alias line
      {{"aliasXhub newshub"}, "hub", "newshub"},    // byte 6 is skipped unseen
      {{"alias\thub newshub"}, "hub", "newshub"},
      {{"alias"}, "hub", "hub"},
      // An exact name wins over an earlier prefix match; the first prefix match serves otherwise.
      {{"# alias hub no", "set hub no", "alias hubby first", "alias hub second"}, "hub", "second"},
      {{"alias hubby first", "alias hub second"}, "hu", "first"},
      {{"alias hubby first", "alias hubbie second"}, "hubb", "first"},
      {{"alias hub first", "alias hub second", "alias hubby third"}, "hub", "first"},
      {{"alias hubby first", "alias HUB second"}, "Hub", "second"},
      // A byte-order mark at the start of the file is skipped; elsewhere it is text.
      {{"\xEF\xBB\xBF" "alias hub newshub"}, "hub", "newshub"},
      {{"alias x y", "\xEF\xBB\xBF" "alias hub newshub"}, "hub", "hub"},
      {{"alias hub news@relay.example"}, "hub", "news@relay.example"},
      {{Sjis("alias 日本 Gate")}, Sjis("日本"), "gate"},
  };
  for (const Case& c : cases) {
    site.Write("home/VELK.RC", CrLf(c.file));
    auto [value, out] = Resolve(c.name);
    EXPECT_EQ(value, c.value) << c.file[0] << " / " << c.name;
    EXPECT_EQ(out, "") << c.file[0] << " / " << c.name;
  }
}

TEST_F(AliasFileTest, AMissingFileSaysSoAndKeepsTheName) {
  auto [value, out] = Resolve("Hub");
  EXPECT_EQ(value, "Hub");
  EXPECT_EQ(out, kAliasUnreadable);  // no program name in front
}

// No file is a site without aliases; a file that is there but cannot be read
// also names its Linux path and the reason on standard error.
TEST_F(AliasFileTest, AFileThatCannotBeReadIsNamedWithTheReason) {
  ASSERT_TRUE(std::filesystem::create_directory(site.Path("home/VELK.RC")));
  auto [value, out] = Resolve("hub");
  const std::string err = notice.error_line;
  EXPECT_EQ(value, "hub");
  EXPECT_EQ(out, kAliasUnreadable);
  EXPECT_NE(err.find(site.Path("home/VELK.RC") + ": "), std::string::npos) << err;
  EXPECT_NE(err.find("directory"), std::string::npos) << err;

  std::filesystem::remove(site.Path("home/VELK.RC"));
  Resolve("hub");
  EXPECT_EQ(notice.error_line, "");
}

TEST_F(AliasFileTest, WhereTheFileIsLookedFor) {
  site.Write("home/VELK.RC", CrLf({"alias hub from-home"}));
  site.Write("cwd/VELK.RC", CrLf({"alias hub from-cwd"}));
  for (const char* home : {"\\home", "\\home\\", "/home", "/home/"}) {
    setenv("HOME", home, 1);
    EXPECT_EQ(Resolve("hub"), std::make_pair(std::string("from-home"), std::string())) << home;
  }
  setenv("HOME", "\\nowhere", 1);
  EXPECT_EQ(Resolve("hub"), std::make_pair(std::string("hub"), kAliasUnreadable));

  // HOME unset: the current directory
  unsetenv("HOME");
  std::string before = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(site.Path("cwd").c_str()), 0);
  auto result = Resolve("hub");
  ASSERT_EQ(chdir(before.c_str()), 0);
  EXPECT_EQ(result, std::make_pair(std::string("from-cwd"), std::string()));
}

TEST_F(AliasFileTest, OrganisationIsTheFirstLineOfOrgan) {
  struct Case { std::string bytes; std::string value; };
  for (const Case& c : {Case{CrLf({Sjis("山田商店"), "second line"}), Sjis("山田商店")},
                        {CrLf({"Example Site"}), "Example Site"},
                        {"", ""},
                        {CrLf({""}), ""}}) {
    site.Write("spool/news/lib/ORGAN", c.bytes);
    EXPECT_EQ(Organization(), std::make_pair(c.value, std::string()));
  }
}

TEST_F(AliasFileTest, AMissingOrganisationFileSaysSoAndGivesEmptyText) {
  EXPECT_EQ(Organization(),
            std::make_pair(std::string(), "tavorin: \\spool\\news\\lib\\ORGAN" + Sjis(" が読めません.")));
  EXPECT_EQ(notice.error_line, "tavorin: " + site.Path("spool/news/lib/ORGAN") + ": No such file or directory");
  // the library directory of NETWORK.DEF, and the program name whole
  site.Write("ETC/NETWORK.DEF", CrLf({"directory Tavorin.libDir d:/site/lib/"}));
  SetCommandLine({"/usr/bin/averylongname"});
  EXPECT_EQ(Organization(),
            std::make_pair(std::string(), "averylongname: d:\\site\\lib\\ORGAN" + Sjis(" が読めません.")));
  site.Write("site/lib/ORGAN", CrLf({"Elsewhere"}));
  EXPECT_EQ(Organization().first, "Elsewhere");
}
