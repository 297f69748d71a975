#include "base/list_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/ascii_case.h"
#include "base/group_name_rules.h"
#include "base/newsgroup_name.h"
#include "base/simd_level.h"

namespace {

// The quick look as its header states it, built from the full rules: the
// group up to the first blank, within the first 64 bytes; a name the syntax
// and every rule for a new group accept; then within those 64 bytes a
// description whose first byte is no digit.
std::size_t ByTheRules(std::string_view line) {
  const std::string_view window = line.substr(0, 64);
  std::size_t g = 0;
  while (g < window.size() && !IsBlank(window[g])) ++g;
  if (g == 0 || g == window.size()) return 0;
  const std::string_view group = line.substr(0, g);
  if (!NewsgroupNameFault(group).empty() || !GroupNameRuleFault(group, GroupUse::kCreate).empty()) return 0;
  std::size_t d = g;
  while (d < window.size() && IsBlank(window[d])) ++d;
  if (d == window.size() || (window[d] >= '0' && window[d] <= '9')) return 0;
  return g;
}

void ExpectEveryLevel(const std::string& line, std::size_t want) {
  for (SimdLevel level : AvailableSimdLevels()) {
    EXPECT_EQ(PlainListLineGroupAt(level, line), want) << SimdLevelName(level) << ": \"" << line << "\"";
  }
  EXPECT_EQ(PlainListLineGroup(line), want) << line;
}

}  // namespace

TEST(PlainListLine, TakesTheLinesAListIsMadeOf) {
  ExpectEveryLevel("fj.comp.lang.c++\tC++ \x82\xcc\x98\x62\x91\xe8", 16);
  ExpectEveryLevel("local.test \x83\x65\x83\x58\x83\x67", 10);
  ExpectEveryLevel("a.b-c_d.e1  x", 10);
  ExpectEveryLevel("a y", 1);
  ExpectEveryLevel("alt.allx control-ish", 8);  // "allx" is no reserved component
  ExpectEveryLevel("junk.talk about junk", 9);  // junk is reserved alone, not as a hierarchy
  ExpectEveryLevel("poster.x y", 8);
  ExpectEveryLevel("tot.al y", 6);
  ExpectEveryLevel("a.b.c.d.e.f.g.h.i.j ten components", 19);
  ExpectEveryLevel("jp.1st first", 6);
  ExpectEveryLevel(std::string(62, 'x') + " y", 62);
}

TEST(PlainListLine, LeavesEveryOtherLineToTheFullRules) {
  for (const std::string& line : std::vector<std::string>{
           "", " local.test leading blank", "local.test", "local.test   ", "local.test 12 1 y",
           "local.Test upper", "local..test x", ".local x", "local. x", "local.123 x", "2026 x",
           "local,test x", "local*test x", "\x93\xfa.x y", "control x", "control.cancel x", "junk x",
           "poster x", "to x", "to.host x", "example x", "example.test x", "fj.all x", "all.fj x",
           "fj.ctl.x y", "a.b.c.d.e.f.g.h.i.j.k eleven", std::string(64, 'x') + " y", std::string(63, 'x') + " y",
           std::string(63, 'x') + "\t", "local.test" + std::string(60, ' ') + "late description"}) {
    ExpectEveryLevel(line, 0);
  }
}

// Lines built from the pieces that reach each rule, joined at random, and
// random bytes: every level gives what the full rules give.
TEST(PlainListLine, EveryLevelAgreesWithTheFullRulesOnRandomLines) {
  const std::vector<std::string> components = {
      "fj", "a", "all", "ctl", "alll", "tall", "control", "junk", "poster", "to", "example", "x11", "1",
      "123", "1st", "", "Ab", "c++", "a-b", "_", "sci", "tot", "cont", "\x82\xa0", "a,b", "t", "l"};
  const std::vector<std::string> tails = {" desc", "\tdesc", "  \x93\xfa\x96\x7b", " 12 1 y", " 1x", "",
                                           " ", "\t \t", " " + std::string(60, 'z'), std::string(70, ' ') + "d",
                                           " \x01", "x y"};
  std::mt19937 rng(20270104);
  for (int round = 0; round < 200000; ++round) {
    std::string line;
    if (round % 5 == 4) {
      const int n = static_cast<int>(rng() % 80);
      const std::string bytes = "al.ct \t1A,x\x93";
      for (int k = 0; k < n; ++k) line += bytes[rng() % bytes.size()];
    } else {
      const int parts = 1 + static_cast<int>(rng() % 12);
      for (int k = 0; k < parts; ++k) line += (k ? "." : "") + components[rng() % components.size()];
      line += tails[rng() % tails.size()];
    }
    const std::size_t want = ByTheRules(line);
    for (SimdLevel level : AvailableSimdLevels()) {
      ASSERT_EQ(PlainListLineGroupAt(level, line), want) << SimdLevelName(level) << ": \"" << line << "\"";
    }
  }
}
