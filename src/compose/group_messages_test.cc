/*
 * Checks the texts and verdicts for newgroup and checkgroups messages against tables of inputs and
 * exact expected strings, so rewording a fault breaks a test. The single-line checks are plain
 * calls. The list tests follow the order CheckgroupsList needs: every line goes through
 * NextLineFault, then Repeated is asked for a group listed twice. The callback given to Repeated
 * replays the same lines from a cursor the test owns, standing for the work file. The last test
 * swaps in poor fingerprints and compares the answer with a plain map lookup.
 */
#include "compose/group_messages.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/tool_runner.h"

TEST(GroupMessages, DescriptionsAsMaintainersCheckThem) {
  struct Case {
    std::string description, fault;
  };
  // DescriptionFault measures size() in bytes, so this one character adds 2 to the length.
  const std::string sjis_yama = "\x8e\x52";  // 山: two columns
  // The lengths sit on both sides of the limit: 56 passes, 57 fails, and 28 + 14 + 8 * 2 = 58
  // shows two-byte characters counted by bytes. A tab or newline inside the text is reported as a
  // control character, with its value as two hex digits.
  const Case cases[] = {
      {"Testing.", ""},
      {std::string(56, 'x'), ""},
      {std::string(27, 'x') + sjis_yama + sjis_yama + sjis_yama + sjis_yama + sjis_yama + sjis_yama + sjis_yama +
           sjis_yama + sjis_yama + sjis_yama + sjis_yama + sjis_yama + sjis_yama + sjis_yama + "x",
       ""},  // 27 + 28 + 1 columns
      {std::string(57, 'x'), "it is 57 columns long, at most 56 (a Japanese character takes two)"},
      {std::string(28, 'x') + std::string(14, 'y') + sjis_yama + sjis_yama + sjis_yama + sjis_yama + sjis_yama +
           sjis_yama + sjis_yama + sjis_yama,
       "it is 58 columns long, at most 56 (a Japanese character takes two)"},
      {"", "it is empty"},
      {"a\tb", "it holds a control character (0x09)"},
      {"a\nb", "it holds a control character (0x0A)"},
      {"a\x7f", "it holds a control character (0x7F)"},
      {" leading", "it begins or ends with a blank"},
      {"trailing ", "it begins or ends with a blank"},
      {"Talk. (Moderated)", "it ends with \"(Moderated)\": give --moderated instead"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescriptionFault(c.description), c.fault) << c.description;
}

TEST(GroupMessages, TheNewsgroupsFileBlock) {
  EXPECT_EQ(NewsgroupsFileLines("local.test", "Testing.", false),
            (std::vector<std::string>{"For your newsgroups file:", "local.test\tTesting."}));
  // The mark brings its own leading space, so the description is passed without one.
  EXPECT_EQ(NewsgroupsFileLines("local.mod", "Announcements.", true),
            (std::vector<std::string>{"For your newsgroups file:", "local.mod\tAnnouncements. (Moderated)"}));
}

TEST(GroupMessages, CheckgroupsControlArguments) {
  struct Case {
    std::vector<std::string> scopes;
    std::string serial, arguments;
  };
  // A space goes only between parts, so a serial without scopes starts directly with "#". Scopes
  // keep their order and their "!".
  const Case cases[] = {
      {{}, "", ""},
      {{"local"}, "", "local"},
      {{}, "2026122001", "#2026122001"},
      {{"fj", "!fj.test"}, "7", "fj !fj.test #7"},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckgroupsArguments(c.scopes, c.serial), c.arguments) << c.arguments;
  EXPECT_EQ(ScopeFault("fj"), "");
  EXPECT_EQ(ScopeFault("!fj.test"), "");
  EXPECT_EQ(ScopeFault("fj.*"), "it holds the byte 0x2A");
  EXPECT_EQ(ScopeFault("!"), "it is empty");
  // Only one "!" is taken off; the second is judged as a byte of the name and refused.
  EXPECT_EQ(ScopeFault("!!fj"), "it holds the byte 0x21");
  // Ten digits is exactly kSerialDigits, the longest serial accepted.
  EXPECT_EQ(SerialFault("2026122001"), "");
  EXPECT_EQ(SerialFault(""), "it is empty");
  EXPECT_EQ(SerialFault("#1"), "it holds other than digits");
  EXPECT_EQ(SerialFault("-1"), "it holds other than digits");
}

TEST(GroupMessages, CheckgroupsLines) {
  struct Case {
    std::string line, fault;
  };
  // The order of the checks decides which fault is named. A line of blanks is empty before it can
  // have a leading blank, and the active-file look comes before the name check, so "local..test 12
  // 1 y" is named as an active-file line. That look needs two words of digits alone and then a
  // whole-word flag: "yy" and a bare "=" are not flags, while words after the flag do not matter.
  const Case cases[] = {
      {"local.test\tTesting.", ""},
      {"local.test\t\t\tTesting.", ""},
      {"local.test Testing the group.", ""},
      {"local.mod\tAnnouncements. (Moderated)", ""},
      {"local.test\t\x8e\x8e\x8c\xb1", ""},  // a Shift-JIS description
      {"local.test 0000000012 0000000001 y", "an active-file line: group, two numbers and a flag"},
      {"local.test\t12\t1\tm", "an active-file line: group, two numbers and a flag"},
      {"local.test 12 1 y Testing.", "an active-file line: group, two numbers and a flag"},
      {"local.test 12 1 =local.other", "an active-file line: group, two numbers and a flag"},
      {"local.test 1 2 3 go", ""},  // numbers in a description
      {"local.test 2026 12 years", ""},
      {"local.test 12 1", ""},             // two numbers, no flag
      {"local.test 12 1 yy", ""},
      {"local.test 12 1 =", ""},
      {"local.test 12x 1 y", ""},
      {"local.test x12 1 y", ""},
      {"local.test 12 1x y", ""},
      {"local.test\t \t12 \t1\t\ty", "an active-file line: group, two numbers and a flag"},
      {"local.test 12 1 y\t", "an active-file line: group, two numbers and a flag"},
      {"local..test 12 1 y", "an active-file line: group, two numbers and a flag"},  // the first fault named
      {"local.test", "no description after the group"},
      {"local.test \t ", "no description after the group"},
      {"", "an empty line"},
      {"  ", "an empty line"},
      {" local.test\tTesting.", "a blank before the group"},
      {"local..test\tTesting.", "\"local..test\" is not a newsgroup name (a component is empty)"},
      // What a signature would add
      {"-- ", "no description after the group"},
      {"\x8eR\x93\x63 \x91\xbe\x98Y  <guest@gw.site.example>",
       "\"\x8eR\x93\x63\" is not a newsgroup name (it holds the byte 0x8E)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckgroupsLineFault(c.line), c.fault) << c.line;
    // A list takes its lines by the quick look first: it judges them alike.
    CheckgroupsList list({});
    // With no scopes the list adds no fault of its own, so both answers must match. A quick look
    // that accepted a line the full rules refuse would show up here, because NextLineFault skips
    // those rules when it gets a group size.
    EXPECT_EQ(list.NextLineFault(c.line), c.fault) << c.line;
  }
  // The group ends at its first blank wherever that falls.
  for (std::size_t length = 1; length <= 40; ++length) {
    std::string group(length, 'g');
    // Length 3 gives "g.g". Lengths 1 and 2 would give "." and "g.", each with an empty component,
    // so the next line puts plain letters back.
    group[length / 2] = '.';
    if (length < 3) group = std::string(length, 'g');
    for (const char* blank : {" ", "\t", " \t"}) {
      EXPECT_EQ(CheckgroupsLineFault(group + blank + "A group."), "") << group;
      EXPECT_EQ(CheckgroupsLineFault(group + blank), "no description after the group") << group;
      // 0xA0 is a space with its top bit set. In FirstBlank's eight-byte step 0xA0 ^ 0x20 = 0x80,
      // and 0x80 - 1 = 0x7F leaves the flag bit clear, so the search must go past it and keep the
      // byte in the group.
      EXPECT_EQ(CheckgroupsLineFault(group + "\xa0" + blank + "x"),
                "\"" + group + "\xa0\" is not a newsgroup name (it holds the byte 0xA0)")
          << group;
    }
  }
}

TEST(GroupMessages, SerialNumbersCountUp) {
  struct Case {
    std::string date, last, next;
  };
  // A last serial of the same length is compared as text, which orders digits correctly. In
  // 2026122099 both nines turn to 0 and the carry raises the next digit, giving 2026122100. One
  // that is not all digits, or has another length, counts as none.
  const Case cases[] = {
      {"20261220", "", "2026122001"},            // the first
      {"20261220", "2026121907", "2026122001"},  // an earlier day
      {"20261220", "2026122001", "2026122002"},
      {"20261220", "2026122009", "2026122010"},
      {"20261220", "2026122099", "2026122100"},  // still more than the last
      {"20261220", "2026122305", "2026122306"},  // a clock set back: still more
      {"20261220", "junk", "2026122001"},
      {"20261220", "123", "2026122001"},
  };
  for (const Case& c : cases) EXPECT_EQ(NextCheckgroupsSerial(c.date, c.last), c.next) << c.last;
}

// A list is taken line by line: each group once, inside the scopes. The
// groups seen are kept however many the list holds.
TEST(GroupMessages, CheckgroupsListsNameEachGroupOnceInsideTheirScopes) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 5000; ++i) lines.push_back("local.g" + std::to_string(i) + "\tGroup.");
  lines.push_back("local.g1234 Again.");   // line 5001
  lines.push_back("local.g17 Again.");     // line 5002
  lines.push_back("local.g17 Once more.");  // line 5003
  // The lines given again, as the composer reads them back from the work file.
  auto again = [&lines](std::size_t* next) {
    // The cursor stays at the end once the lines run out, so this serves a list whose lines are
    // read at most once. That is enough here: the first shared fingerprint belongs to equal names,
    // which ends the search.
    return [&lines, next](std::string& line) {
      if (*next == lines.size()) return false;
      line = lines[(*next)++];
      return true;
    };
  };
  std::string fault;
  for (std::int64_t before : {0, 5001}) {
    CheckgroupsList list({"local", "!local.old"});
    // The repeated groups pass here too: NextLineFault only notes a group, and Repeated finds the
    // repeats.
    for (const std::string& line : lines) ASSERT_EQ(list.NextLineFault(line), "") << line;
    std::size_t next = 0;
    EXPECT_EQ(list.Repeated(before, again(&next), &fault), before == 0 ? 5001 : 0) << before;
    EXPECT_EQ(fault, before == 0 ? "\"local.g1234\" is listed twice (first on line 1234)" : "");  // none before 5001
  }
  // Lists whose groups are all different never read their lines again.
  CheckgroupsList once({});
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(once.NextLineFault("n" + std::to_string(i) + ".g\tG."), "");
  // The callback fails the test if it is called at all: with no shared fingerprint, Repeated must
  // return 0 before asking for a line.
  EXPECT_EQ(once.Repeated(0, [](std::string&) -> bool { ADD_FAILURE() << "read again"; return false; }, &fault), 0);
  CheckgroupsList list({"local", "!local.old"});
  EXPECT_EQ(list.NextLineFault("local.old.x\tOld."), "\"local.old.x\" is under --scope !local.old, which the list leaves out");
  // Sharing the scope's first letters is not enough: the next byte must be "." or the name must
  // end there. The same rule lets "local" itself in and keeps "local.oldish" clear of the
  // exclusion.
  EXPECT_EQ(list.NextLineFault("localx\tNear."), "\"localx\" is outside --scope local");
  // The group lies inside the scope but is still refused, since the rules for a line run before
  // the scopes are looked at.
  EXPECT_EQ(list.NextLineFault("local.all\tAll."), "\"local.all\" is no group a server creates: the component \"all\" is reserved");
  EXPECT_EQ(list.NextLineFault("local\tThe hierarchy."), "");
  EXPECT_EQ(list.NextLineFault("local.oldish\tNot under local.old."), "");
  // Without a scope every hierarchy is inside.
  CheckgroupsList any({});
  EXPECT_EQ(any.NextLineFault("fj.a\tA."), "");
  EXPECT_EQ(any.NextLineFault("jp.a\tA."), "");
  EXPECT_EQ(any.NextLineFault("fj.a\tA."), "");
  const std::vector<std::string> any_lines = {"fj.a\tA.", "jp.a\tA.", "fj.a\tA."};
  std::size_t next = 0;
  EXPECT_EQ(any.Repeated(0,
                         [&](std::string& line) {
                           if (next == any_lines.size()) return false;
                           line = any_lines[next++];
                           return true;
                         },
                         &fault),
            3);
  EXPECT_EQ(fault, "\"fj.a\" is listed twice (first on line 1)");
}

namespace {

// Fingerprints that many names share, so that the names must decide.
std::uint64_t ByLength(std::string_view group) { return group.size(); }
// The names below end in a digit, and digits seven apart collide: '0' is 48 and '7' is 55, both 6
// modulo 7. At most seven values arise, so different names collide almost at once.
std::uint64_t ByLastByte(std::string_view group) { return static_cast<unsigned char>(group.back()) % 7; }

using CheckgroupsRepeatTest = SiteRootTest;

}  // namespace

// Names that share a fingerprint are told apart by the lines read again: the
// first line that repeats a group is the one a plain lookup of the names
// finds, in memory and (more lines than are held) through the scratch file.
TEST_F(CheckgroupsRepeatTest, NamesThatShareAFingerprintAreToldApartByTheLines) {
  Directory scratch;
  int err = 0;
  ASSERT_TRUE(OpenHostDirectory(site.root(), scratch, &err)) << err;
  // The fixed seed gives the same lists on every run, so a failure can be repeated.
  std::mt19937 random(31);
  for (const std::size_t count : {std::size_t{2000}, std::size_t{40000}}) {
    // The range sets how soon a repeat comes. With count / 2 names one is certain, as there are
    // more lines than names. With count * 1000 it is rare: 2000 lines make about 2,000,000 pairs
    // over 2,000,000 names, so about one repeat is expected and there may be none.
    for (const std::size_t names : {count / 2, count * 4, count * 1000}) {
      std::vector<std::string> lines;
      for (std::size_t i = 0; i < count; ++i) lines.push_back("fj.g" + std::to_string(random() % names) + "\tG.");
      // The plain definition: the first line whose group an earlier line listed.
      std::unordered_map<std::string, std::int64_t> first_lines;
      std::int64_t want = 0;
      std::string want_fault;
      for (std::size_t i = 0; i < lines.size() && want == 0; ++i) {
        const std::string group = lines[i].substr(0, lines[i].find('\t'));
        // emplace leaves an existing entry alone, so at->second is still the first line that
        // listed the group.
        const auto [at, fresh] = first_lines.emplace(group, static_cast<std::int64_t>(i + 1));
        if (fresh) continue;
        want = static_cast<std::int64_t>(i + 1);
        want_fault = "\"" + group + "\" is listed twice (first on line " + std::to_string(at->second) + ")";
      }
      for (const CheckgroupsList::FingerprintOf fingerprint : {&ByLength, &ByLastByte}) {
        SCOPED_TRACE(std::to_string(count) + " lines of " + std::to_string(names) + " names");
        CheckgroupsList list({}, &scratch, fingerprint);
        for (const std::string& line : lines) ASSERT_EQ(list.NextLineFault(line), "") << line;
        std::size_t next = 0;
        const auto again = [&](std::string& line) {
          if (next == lines.size()) {
            // Repeated relies on this rewind. When two names share a fingerprint it reads on to
            // the false, sets the fingerprint aside and starts over; without the reset the next
            // round would get no lines and wrongly answer 0.
            next = 0;  // asked again, from the first line
            return false;
          }
          line = lines[next++];
          return true;
        };
        std::string fault;
        // A want of 0 means no repeat and goes with an empty fault; a scratch file failure would
        // give -1 and so cannot pass for it.
        EXPECT_EQ(list.Repeated(0, again, &fault, &err), want);
        EXPECT_EQ(fault, want_fault);
      }
    }
  }
  EXPECT_EQ(site.List("."), std::vector<std::string>{});
}
