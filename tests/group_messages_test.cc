// newgroup and checkgroups through the built tool: the description block,
// the moderated form, the checked checkgroups list with its serial number and
// scope, and every refusal with its line and exit status.
#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

// Takes the left operand by value, so the append works on a copy and a shared list such as `sig`
// can be joined to many expected bodies without changing.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The queued text decoded from ISO-2022-JP (ESC ( J read as ASCII), CR LF removed.
Lines DecodedLines(std::string jis) {
  // ESC ( J selects JIS X 0201 Roman, where 0x5C and 0x7E are the yen sign and the overline;
  // turned into ESC ( B they decode as backslash and tilde. The swap keeps the length, and as the
  // changed spot no longer matches, the next search can start from the same position.
  for (std::size_t at = jis.find("\x1b(J"); at != std::string::npos; at = jis.find("\x1b(J", at)) jis[at + 2] = 'B';
  iconv_t cd = iconv_open("UTF-8", "ISO-2022-JP");
  // Room for the whole result in a single iconv call: a two-byte kanji becomes three bytes of
  // UTF-8, well within four per input byte.
  std::string out(jis.size() * 4 + 16, '\0');
  char* src = jis.data();
  std::size_t src_left = jis.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  // iconv has lowered dst_left by what it wrote, so the difference is the text's length: for the
  // input "abc" the buffer is 28 bytes, 25 stay free and 3 are kept.
  out.resize(out.size() - dst_left);
  return SplitCrLf(out);
}

// The article's lines (N removed), header and body.
struct Queued {
  // The split is at the first bare N line, which is in neither list; "NControl: newgroup
  // local.test" is kept as "Control: newgroup local.test".
  Lines header, body;
};

// Each test works on the `site` from the base fixture: it writes input files there, starts the
// tool with Run, then reads the queue back through Article or NothingQueued. Within one test the
// queue persists between runs, so a test with several runs has to clear it itself.
class GroupMessagesTest : public StandardSiteTest {
 protected:
  // The base's SetUp has to come first, as these files are added to the site it prepares. The
  // signature is stored in Shift_JIS and is expected back, after an empty line, at the end of the
  // newgroup bodies sent without -N.
  void SetUp() override {
    StandardSiteTest::SetUp();
    site.Write("spool/news/lib/ORGAN", "Example Co.\r\n");
    site.Write("home/SIGNATUR", CrLf({"-- ", Sjis("山田 太郎")}));
  }
  // Entries in `env` replace those of the same name in the standard environment and leave the rest
  // alone. The clock is fixed because automatic serial numbers are built from the date: every run
  // here sees 20 December 2026.
  ToolResult Run(const Lines& args, std::map<std::string, std::string> env = {}) {
    std::map<std::string, std::string> all = site.StandardEnv();
    for (const auto& [k, v] : env) all[k] = v;
    return site.Run(ToolRun{.args = args, .env = all, .faketime = "2026-12-20 10:00:00"});
  }
  // Joins the lines of every .txt file in the queue, so the result is one article only if the
  // queue held no earlier one. With nothing queued both lists are empty.
  Queued Article() const {
    Queued q;
    for (const std::string& name : site.List("spool/mqueue")) {
      if (!name.ends_with(".txt")) continue;
      // Declared inside the file loop so that each file starts in its header again.
      bool in_body = false;
      for (const std::string& line : DecodedLines(site.Read("spool/mqueue/" + name))) {
        if (line.empty() || line[0] != 'N') continue;  // the mail header
        // Only the first bare N separates header from body. A later one is an empty body line and
        // is stored as "", which is how the empty line before the signature reaches the
        // comparison.
        if (line == "N" && !in_body) {
          in_body = true;
          continue;
        }
        (in_body ? q.body : q.header).push_back(line.substr(1));
      }
    }
    return q;
  }
  // Looks at the two message suffixes only, so a serial file such as checkgroups.seq may stay in
  // the directory without counting as a queued message.
  bool NothingQueued() const {
    for (const std::string& name : site.List("spool/mqueue")) {
      if (name.ends_with(".txt") || name.ends_with(".wrk")) return false;
    }
    return true;
  }
};

// Compares whole lines, not prefixes: "Control: checkgroups" is not found in a header that says
// "Control: checkgroups local", so a case without serial or scope also proves that neither was
// added.
bool Holds(const Lines& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

}  // namespace

TEST_F(GroupMessagesTest, NewgroupWithADescription) {
  site.Write("note", CrLf({Sjis("新しいグループです。")}));
  // The header is checked for the listed lines only, while the body must match completely. An
  // empty `body` therefore demands an article without any body line.
  struct Case {
    const char* what;
    Lines args;
    Lines header;  // lines the header holds
    Lines body;    // the whole body
    std::map<std::string, std::string> env = {};
  };
  const Lines sig = {"", "-- ", "山田 太郎"};
  // Descriptions are passed as Shift_JIS under the standard environment; the case that sets LANG
  // to C.UTF-8 passes UTF-8 bytes instead, and both must come out as the same kind of ISO-2022-JP
  // text.
  const std::vector<Case> cases = {
      {"a plain group", {"-n", "local.test", "--description", Sjis("試験用")},
       {"Subject: newgroup local.test", "Control: newgroup local.test", "Content-Type: text/plain; charset=ISO-2022-JP"},
       Lines{"For your newsgroups file:", "local.test\t試験用"} + sig},
      {"a moderated group", {"--moderated", "-n", "local.announce", "--description=Announcements."},
       {"Newsgroups: local.announce,control", "Subject: newgroup local.announce moderated",
        "Control: newgroup local.announce moderated"},
       Lines{"For your newsgroups file:", "local.announce\tAnnouncements. (Moderated)"} + sig},
      {"the operator's body comes first", {"-n", "local.test", "-f", "\\note", "--description", "Testing."},
       {"Control: newgroup local.test"},
       Lines{"新しいグループです。", "", "For your newsgroups file:", "local.test\tTesting."} + sig},
      {"a UTF-8 description in a UTF-8 locale", {"-n", "local.test", "--description", "日本語の説明", "-N"},
       {"Control: newgroup local.test"}, {"For your newsgroups file:", "local.test\t日本語の説明"},
       {{"LANG", "C.UTF-8"}}},
      {"moderated without a description: the operator's body", {"-n", "local.mod", "--moderated", "-f", "\\note", "-N"},
       {"Control: newgroup local.mod moderated"}, {"新しいグループです。"}},
      {"without the long options nothing changes", {"-n", "local.test", "-N"},
       {"Control: newgroup local.test"}, {}},
  };
  for (const Case& c : cases) {
    // Removing and remaking the directory leaves Article just this case's message to read.
    site.Remove("spool/mqueue");
    site.MakeDir("spool/mqueue");
    ToolResult r = Run(c.args, c.env);
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
    const Queued q = Article();
    for (const std::string& line : c.header) EXPECT_TRUE(Holds(q.header, line)) << c.what << ": " << line;
    EXPECT_EQ(q.body, c.body) << c.what;
  }
}

TEST_F(GroupMessagesTest, CheckgroupsWithSerialAndScope) {
  // Stored in Shift_JIS and compared with `list` after decoding, so the tab in one line and the
  // three spaces in the other must both survive unchanged.
  site.Write("spool/news/lib/ACTIVE", CrLf({Sjis("local.test\t試験用"), Sjis("local.misc   雑談")}));
  const Lines list = {"local.test\t試験用", "local.misc   雑談"};
  struct Case {
    const char* what;
    Lines args;
    std::string control, content_type;
  };
  const std::string plain = "Content-Type: text/plain; charset=ISO-2022-JP";
  const std::string typed = "Content-Type: application/news-checkgroups; charset=ISO-2022-JP";
  // Either a serial or a scope is enough to change the content type from `plain` to `typed`.
  // Scopes keep their command-line order and the serial goes last, wherever the options stood:
  // local, !local.old and 7 give "local !local.old #7".
  const std::vector<Case> cases = {
      {"no serial, no scope", {"-C", "peer.example"}, "Control: checkgroups", plain},
      {"a serial", {"-C", "peer.example", "--serial", "2026122003"}, "Control: checkgroups #2026122003", typed},
      {"a scope", {"-C", "peer.example", "--scope", "local"}, "Control: checkgroups local", typed},
      {"scopes and a serial", {"--scope=local", "-C", "peer.example", "--scope", "!local.old", "--serial=7"},
       "Control: checkgroups local !local.old #7", typed},
  };
  for (const Case& c : cases) {
    site.Remove("spool/mqueue");
    site.MakeDir("spool/mqueue");
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
    const Queued q = Article();
    EXPECT_TRUE(Holds(q.header, c.control)) << c.what;
    EXPECT_TRUE(Holds(q.header, c.content_type)) << c.what;
    EXPECT_EQ(q.body, list) << c.what;  // the list and nothing after it
  }
}

TEST_F(GroupMessagesTest, AutomaticSerialNumbersCountUpAndAreStoredOnlyWhenQueued) {
  site.Write("spool/news/lib/ACTIVE", CrLf({"local.test\tTesting."}));
  // Runs the tool and returns the Control line of the article it queued. Only .txt and .wrk files
  // are deleted beforehand; clearing the whole directory would also drop checkgroups.seq, and the
  // count would not continue from one call to the next.
  auto serial_of_run = [&](const Lines& args) {
    for (const std::string& name : site.List("spool/mqueue")) {
      if (name.ends_with(".txt") || name.ends_with(".wrk")) site.Remove("spool/mqueue/" + name);
    }
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string& line : Article().header) {
      if (line.starts_with("Control: ")) return line;
    }
    // Reached when no Control line was queued; the empty string then fails the caller's
    // comparison. It is spelled std::string() because both returns of the lambda must deduce the
    // same type.
    return std::string();
  };
  // 10:00 UTC is 19:00 in Japan, the same day.
  EXPECT_EQ(serial_of_run({"-C", "peer", "--serial", "auto"}), "Control: checkgroups #2026122001");
  // The date 20261220 followed by a two-digit count, here 01; the next automatic run reads this
  // and takes 02.
  EXPECT_EQ(site.Read("spool/mqueue/checkgroups.seq"), "2026122001\r\n");
  EXPECT_EQ(serial_of_run({"-C", "peer", "--serial", "auto", "--scope", "local"}),
            "Control: checkgroups local #2026122002");
  // A list that is refused takes no number.
  site.Write("bad", CrLf({"local.test 0000000001 0000000001 y"}));
  // Status 1 comes from the active-file line in the list. The stored number must still be the 02
  // of the run before, not 03.
  EXPECT_EQ(Run({"-C", "peer", "-f", "\\bad", "--serial", "auto"}).status, 1);
  EXPECT_EQ(site.Read("spool/mqueue/checkgroups.seq"), "2026122002\r\n");
  // Tomorrow's number (a clock set back a little) is still passed; one
  // beyond tomorrow no run of this spool could have stored: refused.
  site.Write("spool/mqueue/checkgroups.seq", "2026122105\r\n");
  // The stored 2026122105 is higher than anything today's date could give, so the run adds one to
  // it rather than restarting at 2026122001, and the serials keep rising.
  EXPECT_EQ(serial_of_run({"-C", "peer", "--serial=auto"}), "Control: checkgroups #2026122106");
  // 24 December lies past tomorrow, the 21st. The run must end with status 5, name the file and
  // leave its contents as they were.
  site.Write("spool/mqueue/checkgroups.seq", "2026122405\r\n");
  const ToolResult r = Run({"-C", "peer", "--serial=auto"});
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.err.find(site.Path("spool/mqueue/checkgroups.seq") + " holds 2026122405, a serial beyond tomorrow's date"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(site.Read("spool/mqueue/checkgroups.seq"), "2026122405\r\n");
}

TEST_F(GroupMessagesTest, RefusedListsNameTheFileAndTheLine) {
  struct Case {
    const char* what;
    Lines list;
    // Counted from 1, as the message prints it.
    int line;
    std::string fault;
  };
  // Faults on a later line follow valid lines, which shows that the number is that of the faulty
  // line and not of the list's start. The byte 0x93 is the first Shift_JIS byte of 日.
  const std::vector<Case> cases = {
      {"an active file", {"local.test 0000000012 0000000001 y"}, 1,
       "an active-file line: group, two numbers and a flag"},
      {"an active-file line among newsgroups lines", {"local.a\tA.", "local.b\tB.", "local.c 3 1 m"}, 3,
       "an active-file line: group, two numbers and a flag"},
      {"a group without a description", {"local.a\tA.", "local.b"}, 2, "no description after the group"},
      {"an invalid group", {"local..a\tA."}, 1, "\"local..a\" is not a newsgroup name (a component is empty)"},
      {"a Japanese group name", {Sjis("日本.語\t説明")}, 1,
       "\"" + Sjis("日本.語") + "\" is not a newsgroup name (it holds the byte 0x93)"},
      {"an empty line", {"local.a\tA.", ""}, 2, "an empty line"},
      {"a signature pasted in", {"local.a\tA.", "-- "}, 2, "no description after the group"},
  };
  for (const Case& c : cases) {
    site.Remove("spool/mqueue");
    site.MakeDir("spool/mqueue");
    site.Write("spool/news/lib/ACTIVE", CrLf(c.list));
    ToolResult r = Run({"-C", "peer.example"});
    EXPECT_EQ(r.status, 1) << c.what;
    // The refusal is on standard output, in Shift_JIS between the start and end lines, and is
    // compared as a whole, so one extra line would fail the case.
    EXPECT_EQ(r.out, CrLf({"tavorin: start", "tavorin: \\spool\\news\\lib\\ACTIVE" + Sjis(" の ") +
                                                  std::to_string(c.line) +
                                                  Sjis(" 行目は checkgroups の行ではありません (") + c.fault + ")",
                           "tavorin: end"}))
        << c.what;
    EXPECT_TRUE(NothingQueued()) << c.what;
    // The refused run must not leave a temporary file behind either.
    EXPECT_EQ(site.List("tmp"), Lines{}) << c.what;
  }
}

TEST_F(GroupMessagesTest, RefusedOptionsSayWhyOnOneLine) {
  struct Case {
    const char* what;
    Lines args;
    // Starts with the colon, since the check puts "tavorin" before it and a newline after it.
    std::string err;  // without the program name
    std::map<std::string, std::string> env = {};
  };
  const std::string rule =
      "a newsgroup name is components of ASCII letters, digits, \"+\", \"-\" and \"_\" separated by single dots, "
      "none empty, none all digits";
  // The length limit counts columns: 57 letters are one too many, while 29 kanji at two columns
  // each already make 58. Values given as a separate argument and after "=" both occur, and an
  // empty one is treated by option: --description reports it as empty, --serial= as missing, and a
  // switch refuses even "--dry-run=".
  const std::vector<Case> cases = {
      {"a tab in the description", {"-n", "local.a", "--description", "a\tb"},
       ": --description: value contains a control character (0x09)"},
      {"a newline in the description", {"-n", "local.a", "--description=a\nb"},
       ": --description: value contains a control character (0x0A)"},
      {"a description too long", {"-n", "local.a", "--description", std::string(57, 'x')},
       ": --description: \"" + std::string(57, 'x') +
           "\" cannot describe a group (it is 57 columns long, at most 56 (a Japanese character takes two))"},
      {"a Japanese description too long", {"-n", "local.a", "--description", Sjis("山山山山山山山山山山山山山山山山山山山山山山山山山山山山山")},
       ": --description: \"" + Sjis("山山山山山山山山山山山山山山山山山山山山山山山山山山山山山") +
           "\" cannot describe a group (it is 58 columns long, at most 56 (a Japanese character takes two))"},
      {"an empty description", {"-n", "local.a", "--description", ""},
       ": --description: \"\" cannot describe a group (it is empty)"},
      {"(Moderated) written by hand", {"-n", "local.a", "--description", "News. (Moderated)"},
       ": --description: \"News. (Moderated)\" cannot describe a group (it ends with \"(Moderated)\": give --moderated "
       "instead)"},
      {"a description without its value", {"-n", "local.a", "--description"}, ": --description: needs a value"},
      {"a description for another command", {"-r", "local.a", "--description", "x"},
       ": --description: only with -n (newgroup)"},
      {"moderated for another command", {"-C", "peer", "--moderated"}, ": --moderated: only with -n (newgroup)"},
      {"a serial for another command", {"-n", "local.a", "--serial", "1"}, ": --serial: only with -C (checkgroups)"},
      {"a scope for another command", {"-s", "peer", "--scope", "local"}, ": --scope: only with -C (checkgroups)"},
      {"a serial that is no number", {"-C", "peer", "--serial", "#12"},
       ": --serial: \"#12\" is no serial number (it holds other than digits; digits, or auto for the date and a count)"},
      {"an empty serial", {"-C", "peer", "--serial="}, ": --serial: needs a value"},
      {"a value for a switch", {"-n", "local.a", "--moderated=yes"}, ": --moderated: takes no value"},
      {"an empty value for a switch", {"-C", "peer", "--dry-run="}, ": --dry-run: takes no value"},
      {"a serial of 11 digits", {"-C", "peer", "--serial", "20261220011"},
       ": --serial: \"20261220011\" is no serial number (it has 11 digits, at most 10; digits, or auto for the date "
       "and a count)"},
      {"a scope that is no hierarchy", {"-C", "peer", "--scope", "local.*"},
       ": --scope: \"local.*\" is no hierarchy (it holds the byte 0x2A; " + rule + ", with \"!\" before it to leave it out)"},
  };
  for (const Case& c : cases) {
    site.Remove("spool/mqueue");
    site.MakeDir("spool/mqueue");
    ToolResult r = Run(c.args, c.env);
    // Bad options end with 64, unlike the 1 of a refused list, and standard output stays empty
    // because not even the start line is printed.
    EXPECT_EQ(r.status, 64) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, "tavorin" + c.err + "\n") << c.what;
    EXPECT_TRUE(NothingQueued()) << c.what;
  }
  // An unknown long option is an unknown option: the short hint.
  ToolResult r = Run({"-n", "local.a", "--descripton", "x"});
  // The status matches the refusals above, but the misspelt option yields the usage hint on
  // standard output instead of a reason on standard error.
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.out, "usage: tavorin -?\r\n");
}
