// Mistakes on the command line and in USER and FULLNAME, through the built
// tool: the exit status, what it prints, and what it queued. A mistake queues
// nothing and leaves no work file; a value at its limit arrives whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

// The clock, the random digits and the queue number of a Message-Id, masked.
std::string MaskStamps(const std::string& text) {
  static const std::regex stamp(R"(\.[0-9]{2}[A-Z][a-z]{2}[0-9]{10}\.[0-9]+@)");
  return std::regex_replace(text, stamp, ".<stamp>@");
}

// Rows fill these fields by position and may stop early; what they leave out stays empty. A new
// field therefore belongs at the end, or the rows below shift.
struct Case {
  std::string what;
  Lines args;
  // Assigned name by name, so a row can replace or add a variable but not unset one.
  std::map<std::string, std::string> env;  // over the standard environment
  int status = 0;
  // The two words are markers that the loop swaps for the real text; an empty string in a refused
  // row demands that nothing was printed.
  std::string out;    // "usage", "hint", or the exact output; unchecked for a queued message
  std::string err;    // the exact line on standard error, without its line end
  // This list also picks the branch of checks: a row that expects a queued message must name at
  // least one line here, or it is checked as a refusal.
  Lines txt;          // lines the queued .txt holds; empty: nothing may be queued
  // Compared whole and in order, unlike the lines of the .txt; not looked at when the row expects
  // a refusal.
  Lines wrk;          // the queued .wrk
};

class CommandLineMistakesTest : public StandardSiteTest {};

}  // namespace

// One site serves the whole table: the files written here stay for the rows that name them, while
// the queue is set up anew before each run.
TEST_F(CommandLineMistakesTest, ExitStatusWhatIsSaidAndWhatIsQueued) {
  site.Write("body.txt", CrLf({"A body line."}));
  site.Write("ids.txt", CrLf({"<a.1@x.example>"}));
  // The part after the "@" becomes the destination host: "badhost" leads to "peer<x>" and "nohost"
  // to an empty name, the two hosts the refusal rows expect to see quoted.
  site.Write("home/VELK.RC", CrLf({"alias badhost news@peer<x>", "alias nohost news@"}));
  // A run that finds no such file reports it on standard error, which would fail the queued rows,
  // where that stream must be empty.
  site.Write("spool/news/lib/ORGAN", CrLf({"Example"}));
  // A destination no envelope can carry is refused before the body is asked for.
  auto refused_destination = [](const std::string&, const std::string& host) {
    // The first parameter is unnamed because the words are the same whichever command was given.
    // This refusal comes on standard output between the start and end lines with status 1, whereas
    // a bad argument value gives status 64 and one line on standard error.
    return CrLf({"tavorin: start", "tavorin: " + Sjis("宛先 ") + host + Sjis(" はホスト名に使えません."), "tavorin: end"});
  };
  // Commands that name no other site, such as -n, are expected to go to this host.
  const std::string own = "gw.site.example";
  auto envelope = [&](const std::string& host) { return Lines{host, "tavorin@" + own, "rnews@" + host}; };

  // Both are well-formed names, so length alone separates them. With 234 bytes the expected line
  // "NNewsgroups: " + group + ",control" is 13 + 234 + 8 = 255 bytes long.
  const std::string group234(234, 'g'), group235(235, 'g');
  // Host names of labels of at most 63 bytes, 245 and 246 bytes long.
  const std::string labels = std::string(63, 'd') + "." + std::string(63, 'd') + "." + std::string(63, 'd') + ".";
  // Three labels with their dots make 3 x 64 = 192 bytes, and 53 or 54 more give the two lengths.
  // At 245 the expected line "To: rnews@" + domain has 10 + 245 = 255 bytes.
  const std::string domain245 = labels + std::string(53, 'd'), domain246 = labels + std::string(54, 'd');
  // With 199 bytes the Message-Id line comes to 255: 14 for "NMessage-Id: <", 199 for the name, 16
  // for the dot and the clock and random digits, 9 for the dot and the queue number, 17 for
  // "@gw.site.example>". A shorter queue number would leave this limit untested.
  const std::string user199(199, 'u'), user200(200, 'u');  // room for an 8-digit queue number
  Lines addme239 = {"-a", "peer.example"};  // 12 bytes, then 14 x 16 and 3: 239
  // The leading zero keeps each name at 15 bytes, 16 with its comma; without it nine names would
  // lose a byte and the sum would be 230, not 239.
  for (int i = 1; i <= 14; ++i) addme239.push_back("fj.test.group" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  addme239.push_back("ab");
  Lines addme240 = addme239;
  // Swapping the last group "ab" for "abc" adds the one byte that goes over the limit.
  addme240.back() = "abc";
  std::string list239 = "peer.example";
  // Starts at 2 because element 0 is the option and element 1 the site, which already opens the
  // list. The result is the comma-joined form expected in the Control line.
  for (std::size_t i = 2; i < addme239.size(); ++i) list239 += "," + addme239[i];

  // The name is the option as typed, or "argument N" for a group collected after -a, counted from
  // 1 with the option itself included: in "-a peer fj.test local..x" the bad group is argument 4.
  const auto not_a_group = [](const std::string& name, const std::string& value, const std::string& fault) {
    return "tavorin: " + name + ": \"" + value + "\" is not a newsgroup name (" + fault + "; a newsgroup name is components of ASCII letters, digits, \"+\", \"-\" and \"_\" separated by single dots, none empty, none all digits)";
  };
  // Status 0 means queued, 1 a destination refused after the start line, 64 a mistake in the
  // arguments or the environment. Some rows fix which measure counts: the FULLNAME of 100
  // characters is 300 bytes in UTF-8 but 200 once converted to Shift_JIS, so it passes the limit
  // of 255. The group ending in a Japanese character is 228 + 2 = 230 bytes, within 234, so its
  // bytes are the reason given and not its length.
  const std::vector<Case> cases = {
      // Paths that begin with "/" are values, not options.
      {"an absolute body path after a site", {"-s", "peer.example", "-f", "/body.txt"}, {}, 0, "", "",
       {"NControl: sendsys", "NA body line."}, envelope("peer.example")},
      {"an absolute body path before the command", {"-f", "/body.txt", "-n", "local.test"}, {}, 0, "", "",
       {"NNewsgroups: local.test,control", "NA body line."}, envelope(own)},
      {"an absolute path, then a plain argument", {"-I", "hub", "-f", "/ids.txt", "peer"}, {}, 0, "", "",
       {"NControl: ihave", "N<a.1@x.example>"}, envelope("hub")},
      {"a body path after addme's groups is no group", {"-a", "peer.example", "fj.test", "-f", "/body.txt"}, {},
       0, "", "", {"NControl: addme peer.example,fj.test", "NA body line."}, envelope("peer.example")},
      {"/n is still an option", {"/n", "local.test"}, {}, 0, "", "", {"NControl: newgroup local.test"},
       envelope(own)},

      // An incomplete or contradictory command line: the usage text, 64.
      {"no command", {}, {}, 64, "usage"},
      {"-n without a group", {"-n"}, {}, 64, "usage"},
      {"-v with an option for its domain", {"-v", "-n", "local.test"}, {}, 64, "usage"},
      {"two commands", {"-n", "local.test", "-C", "peer"}, {}, 64, "usage"},
      {"--force without a cancel", {"-n", "local.test", "--force"}, {}, 64, "usage"},
      {"a long option of another name", {"-c", "\\art", "--forced"}, {}, 64, "hint"},
      {"an unknown letter after a command", {"-n", "local.test", "-x"}, {}, 64, "hint"},

      // Control bytes: one line on standard error naming the argument or variable.
      {"a CR in a group", {"-n", "local.test\r"}, {}, 64, "", "tavorin: -n: value contains a control character (0x0D)"},
      {"header lines in a group", {"/n", "local.test\r\nApproved: x"}, {}, 64, "",
       "tavorin: /n: value contains a control character (0x0D)"},
      {"envelope lines in a domain", {"-C", "a@evil\r\nb@c\r\nd@e"}, {}, 64, "",
       "tavorin: -C: value contains a control character (0x0D)"},
      {"a tab in a body path", {"-n", "local.test", "-f", "body\t.txt"}, {}, 64, "",
       "tavorin: -f: value contains a control character (0x09)"},
      {"DEL in a collected group", {"-a", "peer", "fj.test", "fj\x7f"}, {}, 64, "",
       "tavorin: argument 4: value contains a control character (0x7F)"},
      {"header lines in USER", {"-n", "local.test"}, {{"USER", "guest\r\nApproved: x"}}, 64, "",
       "tavorin: USER: value contains a control character (0x0D)"},
      {"a space in a group", {"-n", "local test"}, {}, 64, "",
       not_a_group("-n", "local test", "it holds the byte 0x20")},
      {"two groups for one newgroup", {"-r", "local.a,local.b"}, {}, 64, "",
       not_a_group("-r", "local.a,local.b", "it holds the byte 0x2C")},
      {"a UTF-8 Japanese group", {"-n", "\xe6\x97\xa5\xe6\x9c\xac.test"}, {{"LANG", "C.UTF-8"}}, 64, "",
       not_a_group("-n", "\xe6\x97\xa5\xe6\x9c\xac.test", "it holds the byte 0xE6")},
      {"an empty component", {"-n", "local..test"}, {}, 64, "",
       not_a_group("-n", "local..test", "a component is empty")},
      {"a trailing dot", {"-r", "local.test."}, {}, 64, "", not_a_group("-r", "local.test.", "a component is empty")},
      {"an all-digit component", {"-n", "local.2026"}, {}, 64, "",
       not_a_group("-n", "local.2026", "component \"2026\" is all digits")},
      {"a wildcard", {"-r", "local.*"}, {}, 64, "", not_a_group("-r", "local.*", "it holds the byte 0x2A")},
      {"a space in a collected group", {"-a", "peer", "local.a b"}, {}, 64, "",
       not_a_group("argument 3", "local.a b", "it holds the byte 0x20")},
      {"a later collected group", {"-a", "peer", "fj.test", "local..x"}, {}, 64, "",
       not_a_group("argument 4", "local..x", "a component is empty")},
      {"a site with digits is no group", {"-a", "192.0.2.1", "fj.test"}, {}, 0, "", "",
       {"NControl: addme 192.0.2.1,fj.test"}, envelope("192.0.2.1")},
      {"group names with every kind of byte allowed", {"-n", "fj.comp.lang.c++.x-y_z.v2"}, {}, 0, "", "",
       {"NControl: newgroup fj.comp.lang.c++.x-y_z.v2"}, envelope(own)},
      {"a space in USER", {"-n", "local.test"}, {{"USER", "guest x"}}, 64, "",
       "tavorin: USER: value contains a byte an address cannot hold (0x20)"},
      {"an address in USER", {"-n", "local.test"}, {{"USER", "a@b.example"}}, 64, "",
       "tavorin: USER: value contains a byte an address cannot hold (0x40)"},
      {"a Japanese USER", {"-n", "local.test"}, {{"USER", Sjis("山田")}}, 64, "",
       "tavorin: USER: value contains a byte an address cannot hold (0x8E)"},
      {"an alias naming no host", {"-s", "nohost"}, {}, 1, refused_destination("sendsys", "")},
      {"an alias naming a host with a bracket", {"-I", "badhost", "-f", "/ids.txt"}, {}, 1,
       refused_destination("ihave", "peer<x>")},
      {"a site with a space", {"-s", "peer example", "-f", "/body.txt"}, {}, 1, refused_destination("sendsys", "peer example")},
      {"header lines in FULLNAME", {"-n", "local.test"}, {{"FULLNAME", "x)\r\nApproved: y\r\nX: ("}}, 64, "",
       "tavorin: FULLNAME: value contains a control character (0x0D)"},

      // Values at their limit arrive whole; one byte more is refused.
      {"a group at its limit", {"-n", group234}, {}, 0, "", "",
       {"NNewsgroups: " + group234 + ",control", "NControl: newgroup " + group234}, envelope(own)},
      {"a group one byte too long", {"-n", group235}, {}, 64, "",
       "tavorin: -n: value is too long (235 bytes, at most 234)"},
      {"a long Japanese group is refused for its bytes", {"-r", std::string(228, 'g') + Sjis("山")}, {}, 64, "",
       not_a_group("-r", std::string(228, 'g') + Sjis("山"), "it holds the byte 0x8E")},
      {"a domain at its limit", {"-s", domain245}, {}, 0, "", "", {"To: rnews@" + domain245}, envelope(domain245)},
      {"a domain one byte too long", {"-s", domain246}, {}, 64, "",
       "tavorin: -s: value is too long (246 bytes, at most 245 with the news user rnews)"},
      {"addme groups at their limit", addme239, {}, 0, "", "", {"NControl: addme " + list239},
       envelope("peer.example")},
      {"addme groups one byte too long", addme240, {}, 64, "",
       "tavorin: -a: value is too long (240 bytes, at most 239 for the site and its newsgroups together)"},
      {"USER at its limit", {"-n", "local.test"}, {{"USER", user199}}, 0, "", "",
       {"NPath: " + user199, "NApproved: " + user199 + "@" + own,
        "NMessage-Id: <" + std::string(199, 'U') + ".<stamp>@" + own + ">"},
       envelope(own)},
      {"USER one byte too long", {"-n", "local.test"}, {{"USER", user200}}, 64, "",
       "tavorin: USER: value is too long (200 bytes, at most 199 with this site's name)"},
      {"a body path longer than a text holds", {"-n", "local.test", "-f", std::string(256, 'f')}, {}, 64, "",
       "tavorin: -f: value is too long (256 bytes, at most 255)"},
      {"a UTF-8 FULLNAME measured as converted", {"-n", "local.test"},
       {{"FULLNAME", [] { std::string s; for (int i = 0; i < 100; ++i) s += "山"; return s; }()},
        {"LANG", "C.UTF-8"}},
       0, "", "", {"NNewsgroups: local.test,control"}, envelope(own)},
      {"FULLNAME longer than a text holds", {"-n", "local.test"}, {{"FULLNAME", std::string(256, 'F')}}, 64, "",
       "tavorin: FULLNAME: value is too long (256 bytes, at most 255)"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the row before queued, since the listings below are compared exactly. The number
    // file is then written afresh, so a queueing run draws 99999999 and its file names are known
    // in advance.
    site.Remove("spool/mqueue");
    // The longest queue number, so that the Message-Id is as long as it gets.
    site.Write("spool/mqueue/sequence.seq", "99999998\r\n");
    // A fresh copy for each row, so that one row's USER or LANG does not reach the next.
    std::map<std::string, std::string> env = site.StandardEnv();
    for (const auto& [name, value] : c.env) env[name] = value;
    ToolResult r = site.Run(ToolRun{.args = c.args, .env = env});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(site.List("tmp"), Lines{});  // no work file left
    // No lines expected means a refusal: both output streams are compared exactly, and the rest of
    // the loop body is skipped.
    if (c.txt.empty()) {
      EXPECT_EQ(r.out, c.out == "usage" ? UsageText() : c.out == "hint" ? CrLf({"usage: tavorin -?"}) : c.out);
      EXPECT_EQ(r.err, c.err.empty() ? "" : c.err + "\n");
      // Even queue.lock must be absent, which a queueing run leaves behind: a refused run has to
      // stop before it touches the queue.
      EXPECT_EQ(site.List("spool/mqueue"), Lines{"sequence.seq"});
      continue;
    }
    // Standard output is left unchecked for a queued message; the files in the queue are the
    // evidence.
    EXPECT_EQ(r.err, "");
    // An assertion, because the reads below need these files; if it fails, the test ends here and
    // the remaining rows are not run.
    ASSERT_EQ(site.List("spool/mqueue"), (Lines{"99999999.txt", "99999999.wrk", "queue.lock", "sequence.seq"}));
    // Masked before splitting, so that the row with the longest USER can state its whole
    // Message-Id line although part of it changes from run to run.
    const Lines txt = SplitCrLf(MaskStamps(site.Read("spool/mqueue/99999999.txt")));
    for (const std::string& line : c.txt) {
      // The line must match in full but may stand anywhere; order, repeats and further lines are
      // not checked.
      EXPECT_NE(std::find(txt.begin(), txt.end(), line), txt.end()) << "missing: " << line;
    }
    EXPECT_EQ(SplitCrLf(site.Read("spool/mqueue/99999999.wrk")), c.wrk);
  }
}
