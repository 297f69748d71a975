/*
 * Runs ReadOptions over small tables whose setters write into a settings struct, and checks both
 * the values stored and the exact refusal text. The reader finds the row and its value, the row's
 * setter judges that value, and the reader puts the option's name in front of the setter's reason.
 * ParseTimeoutSeconds is also tested directly at its limits.
 */
#include "base/option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Settings {
  std::string path;
  int seconds = 0;
  bool quiet = false;
};

struct Row {
  std::string_view name;
  bool takes_value;
  // Returns why the value is refused, or an empty string once it is stored.
  std::string (*set)(Settings&, std::string_view);
};

// The lambdas capture nothing, so they convert to the plain function pointers of Row and the table
// can be constexpr.
constexpr Row kRows[] = {
    {"--path", true, [](Settings& s, std::string_view v) -> std::string {
       if (v.empty()) return "the path is empty";
       s.path = v;
       return "";
     }},
    {"--timeout", true, [](Settings& s, std::string_view v) -> std::string {
       return ParseTimeoutSeconds(v, &s.seconds) ? "" : QuotedValue(v) + " is no number of seconds from 1 to 86400";
     }},
    {"-q", false, [](Settings& s, std::string_view) -> std::string {
       s.quiet = true;
       return "";
     }},
};

}  // namespace

TEST(OptionTable, ValuesJoinedOrApartAndSwitches) {
  Settings s;
  EXPECT_EQ(ReadOptions(std::vector<std::string>{"--path", "/a", "--timeout=30", "-q"}, kRows, s), "");
  EXPECT_EQ(s.path, "/a");
  EXPECT_EQ(s.seconds, 30);
  EXPECT_TRUE(s.quiet);
  // The value written apart is taken whatever it looks like, even an option's name.
  Settings t;
  EXPECT_EQ(ReadOptions(std::vector<std::string>{"--path", "--timeout"}, kRows, t), "");
  EXPECT_EQ(t.path, "--timeout");
}

TEST(OptionTable, EveryRefusalSaysWhy) {
  struct Case {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{"--path"}, "--path needs a value"},
      {{"--path="}, "--path: the path is empty"},
      {{"--timeout", "0"}, "--timeout: \"0\" is no number of seconds from 1 to 86400"},
      {{"--timeout", "86401"}, "--timeout: \"86401\" is no number of seconds from 1 to 86400"},
      {{"--timeout=1\n"}, "--timeout: \"1\\x0A\" is no number of seconds from 1 to 86400"},
      {{"-q=1"}, "\"-q=1\": unknown option"},  // a short switch is never joined to a value
      {{"--bogus=1"}, "\"--bogus=1\": unknown option"},
      {{"--pathx"}, "\"--pathx\": unknown option"},
      {{"stray"}, "\"stray\": no argument is taken but the options"},
      {{"-"}, "\"-\": no argument is taken but the options"},
  };
  for (const Case& c : cases) {
    Settings s;
    EXPECT_EQ(ReadOptions(c.args, kRows, s), c.why) << c.args[0];
  }
  // The only switch in kRows is short, and "-q=1" matches no row, so reaching the "takes no value"
  // refusal needs a table with a "--" switch.
  struct Switch {
    std::string_view name;
    bool takes_value;
    std::string (*set)(Settings&, std::string_view);
  };
  constexpr Switch kSwitch[] = {{"--dry-run", false, [](Settings&, std::string_view) { return std::string(); }}};
  Settings s;
  EXPECT_EQ(ReadOptions(std::vector<std::string>{"--dry-run=yes"}, kSwitch, s), "--dry-run: takes no value");
}

TEST(OptionTable, SecondsFromOneToADay) {
  int seconds = 0;
  // "99999" passes the length check and fails the range check; "100000" is already refused for its
  // six characters.
  for (std::string_view bad : {"", "0", "86401", "99999", "100000", "-1", "1.5", " 1", "+1"}) {
    EXPECT_FALSE(ParseTimeoutSeconds(bad, &seconds)) << bad;
  }
  EXPECT_TRUE(ParseTimeoutSeconds("86400", &seconds));
  EXPECT_EQ(seconds, 86400);
  // Leading zeros use up length but add nothing: n goes 0, 0, 7.
  EXPECT_TRUE(ParseTimeoutSeconds("007", &seconds));
  EXPECT_EQ(seconds, 7);
}
