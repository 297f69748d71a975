/*
 * Runs tables of names through GroupNameRuleFault for both uses. The first test holds names that
 * must pass, the second names that must fail together with the exact words of the fault, so a
 * change of wording in the rules needs a change here too.
 */
#include "base/group_name_rules.h"

#include <gtest/gtest.h>

#include <string>

TEST(GroupNameRules, NamesServersCreatePass) {
  // Mostly near misses: "local.ctlx" and "local.tall" only contain a reserved component,
  // "controls.x" only begins like a reserved hierarchy, and "junk.food" passes because junk is
  // reserved only as a whole name. The last name has exactly ten components, the most allowed.
  for (const char* name : {"local.test", "fj.comp.lang.c++", "local", "misc", "jp.all-about", "local.ctlx",
                           "local.tall", "controls.x", "junk.food", "tox.a", "examples.x", "a.b.c.d.e.f.g.h.i.j"}) {
    EXPECT_EQ(GroupNameRuleFault(name, GroupUse::kCreate), "") << name;
    EXPECT_EQ(GroupNameRuleFault(name, GroupUse::kRemove), "") << name;
  }
}

TEST(GroupNameRules, EachRuleIsNamed) {
  struct Case {
    const char* name;
    const char* create;  // the fault for newgroup and checkgroups
    const char* remove;  // the fault for rmgroup
  };
  // Each name breaks a single rule, so the order of the checks does not show here. An empty third
  // column marks a rule that binds creation only.
  const Case cases[] = {
      {"control", "\"control\" is a pseudo-group of the server's own", "\"control\" is a pseudo-group of the server's own"},
      {"junk", "\"junk\" is a pseudo-group of the server's own", "\"junk\" is a pseudo-group of the server's own"},
      {"poster", "\"poster\" is a pseudo-group of the server's own", "\"poster\" is a pseudo-group of the server's own"},
      {"to", "\"to\" is a reserved name", "\"to\" is a reserved name"},
      {"example", "\"example\" is a reserved name", "\"example\" is a reserved name"},
      {"control.foo", "control.* is a reserved hierarchy", "control.* is a reserved hierarchy"},
      {"control.cancel", "control.* is a reserved hierarchy", "control.* is a reserved hierarchy"},
      {"to.gw", "to.* is a reserved hierarchy", "to.* is a reserved hierarchy"},
      {"example.test", "example.* is a reserved hierarchy", "example.* is a reserved hierarchy"},
      {"local.all", "the component \"all\" is reserved", ""},
      {"all.local", "the component \"all\" is reserved", ""},
      {"local.ctl", "the component \"ctl\" is reserved", ""},
      {"a.ctl.b", "the component \"ctl\" is reserved", ""},
      {"Local.Test", "servers create groups in lower case only", ""},
      {"local.tesT", "servers create groups in lower case only", ""},
      {"a.b.c.d.e.f.g.h.i.j.k", "servers create groups of at most 10 components", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GroupNameRuleFault(c.name, GroupUse::kCreate), c.create) << c.name;
    EXPECT_EQ(GroupNameRuleFault(c.name, GroupUse::kRemove), c.remove) << c.name;
  }
}
