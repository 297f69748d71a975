// Bad input through the built binary: directories missing or replaced by
// files, and every file the tool reads filled with junk. Never a crash or a
// hang; only the documented results: a queued pair, or the documented lines
// and exit code with nothing queued.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// The Lines header of a queued .txt counts the lines after the article's header.
testing::AssertionResult LinesHeaderHolds(const std::string& bytes) {
  Lines lines = SplitCrLf(bytes);
  std::size_t i = 0;
  while (i < lines.size() && !lines[i].starts_with("NLines: ")) ++i;
  if (i + 1 >= lines.size() || lines[i + 1] != "N") return testing::AssertionFailure() << "no Lines header";
  long counted = static_cast<long>(lines.size() - (i + 2));
  long stated = std::stol(lines[i].substr(8));
  if (counted != stated) return testing::AssertionFailure() << "Lines says " << stated << ", " << counted << " follow";
  if (!bytes.ends_with("\r\n")) return testing::AssertionFailure() << "no final CR LF";
  return testing::AssertionSuccess();
}

// The number of the first line longer than 255 bytes, as the reader splits
// lines (CR, CR LF, LF; Ctrl-Z ends the text), or 0; only the first line
// when `first_only`.
long FirstLongLine(const std::string& bytes, bool first_only, int* control = nullptr) {
  std::size_t i = 0;
  if (control) *control = -1;
  for (long number = 1; i < bytes.size() && bytes[i] != '\x1a'; ++number) {
    std::size_t start = i;
    while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != '\x1a') ++i;
    if (i - start > 255) return number;
    // A line that holds a control byte other than the tab is refused as well.
    for (std::size_t k = start; k < i && control; ++k) {
      const auto b = static_cast<unsigned char>(bytes[k]);
      if ((b < 0x20 && b != '\t') || b == 0x7f) {
        *control = b;
        return number;
      }
    }
    if (first_only) return 0;
    if (i < bytes.size() && bytes[i] == '\r') {
      ++i;
      if (i < bytes.size() && bytes[i] == '\n') ++i;
    } else if (i < bytes.size() && bytes[i] == '\n') {
      ++i;
    }
  }
  return 0;
}

// The line of the first Ctrl-Z when anything but line ends and Ctrl-Z bytes
// follows it, or 0; only when it lies on the first line when `first_only`.
long TextAfterCtrlZLine(const std::string& bytes, bool first_only) {
  const std::size_t mark = bytes.find('\x1a');
  if (mark == std::string::npos || bytes.find_first_not_of("\r\n\x1a", mark) == std::string::npos) return 0;
  long line = 1;
  for (std::size_t i = 0; i < mark; ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= mark || bytes[i + 1] != '\n'))) ++line;
  }
  return first_only && line > 1 ? 0 : line;
}

std::string Hex(int b) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {'0', 'x', kDigits[b >> 4], kDigits[b & 0xF]};
}

const std::string kCannotCreate = Sjis(" が書けません.");
const std::string kStart = "tavorin: start";
const std::string kEnd = "tavorin: end";
const std::string kSendsys = "tavorin: Tavorin(sendsys) Send Procsess Now";

// A working site with every optional file present; each case spoils one thing.
struct Site {
  Site() {
    site.InstallStandardSite();
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    site.Write("spool/news/lib/ORGAN", "Bad Input Co.\r\n");
    site.Write("home/SIGNATUR", CrLf({"-- ", "signature end"}));
    site.Write("home/VELK.RC", CrLf({"alias hub news@relay.example"}));
    site.Write("body", CrLf({"first body line", "<id1@x.example> second", "last body line"}));
    env = site.StandardEnv();
  }
  ToolResult Run(const Lines& args) const {
    ToolResult r = site.Run(ToolRun{.args = args, .env = env, .timeout_ms = 20000});
    EXPECT_FALSE(r.timed_out) << "hung";
    EXPECT_LT(r.status, 128) << "crashed: " << r.err;
    return r;
  }
  bool IsDirectory(const std::string& rel) const {
    struct stat st;
    return stat(site.Path(rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  // The queue files in a queue directory, the number file and the lock file aside.
  Lines Queued(const std::string& queue) const {
    Lines names;
    for (const std::string& n : site.List("spool/" + queue)) {
      if (n != "sequence.seq" && n != "queue.lock") names.push_back(n);
    }
    return names;
  }
  TempSite site;
  Env env;
};

}  // namespace

// A missing directory, or a regular file where a directory belongs: the line
// naming the file that cannot be written, exit code 5, nothing queued, the
// number not stored and the file in the way untouched.
TEST(BadInput, MissingOrUnusableDirectories) {
  const std::string in_the_way = "a regular file\r\n";
  auto put_in_the_way = [&](const std::string& rel) {
    return [&, rel](Site& s) {
      s.site.Remove(rel);
      s.site.Write(rel, in_the_way);
    };
  };
  // A TMP too long for a path: cut to 255 bytes, the work file's path would
  // name another file, here one beside the directory or one in it.
  const std::string long_name(300, 'v');
  const std::string cut_name = long_name.substr(0, 255 - std::string("\\tmp\\").size());
  // "\" + 227 + "\tavorin.<7 digits>.<8 hex digits>.WK" is 256 bytes
  const std::string dir_227(227, 'w');
  struct Case {
    std::string what;
    std::function<void(Site&)> spoil;
    Lines args;
    int status;
    Lines out;
    std::string stays = "";  // a file that must keep its bytes
  };
  const std::vector<Case> cases = {
      {"TMP missing", [](Site& s) { s.env["TMP"] = "\\nothere"; }, {"-s", "hub"}, 5,
       {kStart, "tavorin: \\nothere\\tavorin.<unique>.WK" + kCannotCreate, kEnd}},
      {"TMP a regular file", put_in_the_way("tmp"), {"-s", "hub"}, 5,
       {kStart, "tavorin: \\tmp\\tavorin.<unique>.WK" + kCannotCreate, kEnd}, "tmp"},
      {"TMP too long for the work file's path",
       [&](Site& s) {
         s.env["TMP"] = "\\tmp\\" + long_name;
         put_in_the_way("tmp/" + cut_name)(s);
       },
       {"-s", "hub"}, 5, {kStart, "tavorin: \\tmp\\" + cut_name + kCannotCreate, kEnd}, "tmp/" + cut_name},
      {"TMP one byte too long for the work file's path",
       [&](Site& s) {
         s.env["TMP"] = "\\" + dir_227;
         s.site.MakeDir(dir_227);
       },
       {"-s", "hub"}, 5, {kStart, "tavorin: \\" + dir_227 + "\\tavorin.<unique>.W" + kCannotCreate, kEnd}},
      {"spool missing", [](Site& s) { s.site.Remove("spool"); }, {"-s", "hub"}, 5,
       {kStart, "tavorin: \\spool\\news\\lib\\ORGAN" + Sjis(" が読めません."), kSendsys,
        "tavorin: \\spool\\mqueue\\queue.lock" + kCannotCreate}},
      {"mqueue missing", [](Site& s) { s.site.Remove("spool/mqueue"); }, {"-s", "hub"}, 5,
       {kStart, kSendsys, "tavorin: \\spool\\mqueue\\queue.lock" + kCannotCreate}},
      {"mqueue a regular file", put_in_the_way("spool/mqueue"), {"-s", "hub"}, 5,
       {kStart, kSendsys, "tavorin: \\spool\\mqueue\\queue.lock" + kCannotCreate}, "spool/mqueue"},
      {"rqueue missing with -q", [](Site& s) { s.site.Remove("spool/rqueue"); }, {"-s", "hub", "-q"}, 5,
       {kStart, kSendsys, "tavorin: \\spool\\rqueue\\42.txt" + kCannotCreate}},
      {"rqueue a regular file with -q", put_in_the_way("spool/rqueue"), {"-s", "hub", "-q"}, 5,
       {kStart, kSendsys, "tavorin: \\spool\\rqueue\\42.txt" + kCannotCreate}, "spool/rqueue"},
      {"the body file a directory", [](Site& s) { s.site.MakeDir("bodydir"); }, {"-s", "hub", "-f", "\\bodydir"}, 1,
       {kStart, "tavorin: sendsys" + Sjis(" の場合はファイルが必須です．"), kEnd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site s;
    c.spoil(s);
    ToolResult r = s.Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(MaskWorkFileNames(r.out), CrLf(c.out));
    for (const std::string queue : {"mqueue", "rqueue"}) {
      if (s.IsDirectory("spool/" + queue)) {
        EXPECT_EQ(s.Queued(queue), Lines{}) << queue;
      }
    }
    if (s.IsDirectory("spool/mqueue")) {
      EXPECT_EQ(s.site.Read("spool/mqueue/sequence.seq"), "41\r\n");
    }
    if (!c.stays.empty()) {
      EXPECT_EQ(s.site.Read(c.stays), in_the_way);
    }
  }
  // A work file path of exactly 255 bytes is used.
  Site s;
  s.site.MakeDir(dir_227.substr(1));
  s.env["TMP"] = "\\" + dir_227.substr(1);
  EXPECT_EQ(s.Run({"-s", "hub"}).status, 0);
  EXPECT_EQ(s.Queued("mqueue"), (Lines{"42.txt", "42.wrk"}));
}

// Each file the tool reads, spoiled in turn, read by the commands that use
// it. Junk in the site definition leaves the site without a name (nothing
// queued, exit 5); junk anywhere else still queues a complete pair.
TEST(BadInput, JunkInEveryFileTheToolReads) {
  std::mt19937 random(1994);
  auto random_bytes = [&](std::size_t n, bool line_ends) {
    std::string bytes(n, '\0');
    for (char& c : bytes) {
      do c = static_cast<char>(random() & 0xff);
      while (!line_ends && (c == '\r' || c == '\n' || c == 0x1a));
    }
    return bytes;
  };
  auto joined = [](const Lines& lines, const std::string& end) {
    std::string s;
    for (const std::string& l : lines) s += l + end;
    return s;
  };
  struct Variant {
    std::string what;
    std::function<std::string(const Lines&)> make;  // from the file's good lines; null: a FIFO
    bool keeps_lines;                               // the good lines are still read
    bool number_file_only = false;
  };
  const std::vector<Variant> variants = {
      {"random bytes", [&](const Lines&) { return random_bytes(64 * 1024, true); }, false},
      {"NUL bytes", [](const Lines&) { return std::string(4096, '\0'); }, false},
      {"a 1 MB line first",
       [&](const Lines& good) { return random_bytes(1 << 20, false) + "\r\n" + CrLf(good); }, true},
      {"CR line ends", [&](const Lines& good) { return joined(good, "\r"); }, true},
      {"LF line ends", [&](const Lines& good) { return joined(good, "\n"); }, true},
      {"no final line end", [&](const Lines& good) { std::string s = CrLf(good); return s.substr(0, s.size() - 2); },
       true},
      {"junk after a Ctrl-Z", [&](const Lines& good) { return CrLf(good) + "\x1a" + random_bytes(4096, true); },
       true},
      {"a FIFO", nullptr, false},
      {"letters among the digits", [](const Lines&) { return std::string("4x1\r\n"); }, false, true},
      {"beyond 32 bits", [](const Lines&) { return std::string("99999999999999999999\r\n"); }, false, true},
  };
  struct Target {
    std::string name;
    std::string path;
    Lines good;
  };
  const std::vector<Target> targets = {
      {"NETWORK.DEF", "ETC/NETWORK.DEF",
       {"define     Hostname          gw", "define     Domainname        site.example",
        "directory  SpoolDir          \\spool"}},
      {"VELK.RC", "home/VELK.RC", {"alias hub news@relay.example"}},
      {"ORGAN", "spool/news/lib/ORGAN", {"Bad Input Co."}},
      {"SIGNATUR", "home/SIGNATUR", {"-- ", "signature end"}},
      {"body", "body", {"first body line", "<id1@x.example> second", "last body line"}},
      {"sequence.seq", "spool/mqueue/sequence.seq", {"41"}},
  };
  int runs = 0;
  for (const Target& t : targets) {
    for (const Variant& v : variants) {
      if (v.number_file_only && t.name != "sequence.seq") continue;
      SCOPED_TRACE(t.name + ": " + v.what);
      std::string junk = v.make ? v.make(t.good) : std::string();
      auto spoil = [&](Site& s) {
        s.site.Remove(t.path);
        if (v.make) {
          s.site.Write(t.path, junk);
        } else {
          EXPECT_EQ(mkfifo(s.site.Path(t.path).c_str(), 0666), 0);
        }
      };
      const bool site_unnamed = t.name == "NETWORK.DEF" && !v.keeps_lines;
      // The first line of the number file must be the number itself.
      const bool number_read = t.name != "sequence.seq" || (v.keeps_lines && v.what != "a 1 MB line first");
      const std::string number = number_read ? "42" : "1";
      // A line that the article cannot carry whole is refused, naming the file and the line.
      const std::map<std::string, std::string> dos_paths = {
          {"ORGAN", "\\spool\\news\\lib\\ORGAN"}, {"SIGNATUR", "\\home\\SIGNATUR"}, {"body", "\\body"}};
      int control_byte = -1;  // the long line is one that holds this byte
      long long_line = dos_paths.count(t.name) && v.make ? FirstLongLine(junk, t.name == "ORGAN", &control_byte) : 0;
      // A Ctrl-Z with text after it in a file of the operator's, reached
      // before a long line, is refused, naming the file and the Ctrl-Z's line.
      // The alias lookup stops at its alias, which the files with good lines
      // hold first.
      const bool operator_file = dos_paths.count(t.name) || (t.name == "VELK.RC" && !v.keeps_lines);
      long ctrl_z_line = operator_file && v.make ? TextAfterCtrlZLine(junk, t.name == "ORGAN") : 0;
      if (long_line && ctrl_z_line && long_line < ctrl_z_line) ctrl_z_line = 0;
      if (ctrl_z_line) long_line = 0;
      const std::string where = t.name == "VELK.RC" ? "\\home\\VELK.RC" : dos_paths.count(t.name) ? dos_paths.at(t.name) : "";
      // The site definition is read whole before anything else, and held to
      // the same rule: entries after a Ctrl-Z are never dropped without a word.
      const long site_ctrl_z_line = t.name == "NETWORK.DEF" && v.make ? TextAfterCtrlZLine(junk, false) : 0;
      // A number file that is no small plain file is refused, naming it: nothing is read or queued.
      const bool number_refused = t.name == "sequence.seq" && (!v.make || junk.size() > 64);

      for (const std::string word : {"sendsys", "ihave"}) {
        Site s;
        spoil(s);
        ToolResult r = s.Run({word == "sendsys" ? "-s" : "-I", "hub", "-f", "\\body"});
        ++runs;
        Lines out = SplitCrLf(r.out);
        if (site_ctrl_z_line) {
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(out, (Lines{"tavorin: \\ETC\\NETWORK.DEF" + Sjis(" の ") + std::to_string(site_ctrl_z_line) +
                                    Sjis(" 行目の Ctrl-Z の後にまだテキストがあります."),
                                kEnd}));
          EXPECT_EQ(s.site.List("spool/mqueue"), (Lines{"sequence.seq"}));
          EXPECT_EQ(s.site.List("tmp"), Lines{});
        } else if (site_unnamed && !v.make) {
          // Not a plain file: as if there were none, the help text.
          EXPECT_EQ(r.status, 5);
          EXPECT_EQ(out.size(), 13u);
          EXPECT_EQ(out.at(0), "tavorin" + Sjis(": NETWORK.DEF の所在が確認出来ません."));
        } else if (site_unnamed) {
          EXPECT_EQ(r.status, 5);
          EXPECT_EQ(out, (Lines{kStart, "tavorin: Tavorin(" + word + ") Send Procsess Now",
                                "tavorin" + Sjis(": ドメイン名が取得出来ません."), kEnd}));
        } else if (number_refused) {
          EXPECT_EQ(r.status, 5);
          EXPECT_NE(r.err.find(s.site.Path("spool/mqueue/sequence.seq") + " is "), std::string::npos) << r.err;
          EXPECT_EQ(s.site.List("spool/mqueue"), (Lines{"queue.lock", "sequence.seq"}));
          EXPECT_EQ(s.site.List("tmp"), Lines{});
        } else if (ctrl_z_line && (t.name != "SIGNATUR" || word == "sendsys")) {  // an ID list reads no SIGNATUR
          EXPECT_EQ(r.status, 1);
          Lines expected = {kStart};  // VELK.RC's too: refused before the body is asked for
          expected.push_back("tavorin: " + where + Sjis(" の ") + std::to_string(ctrl_z_line) +
                             Sjis(" 行目の Ctrl-Z の後にまだテキストがあります."));
          expected.push_back(kEnd);
          EXPECT_EQ(out, expected);
          EXPECT_EQ(s.site.List("tmp"), Lines{});  // the work file is gone
        } else if (long_line && (t.name != "SIGNATUR" || word == "sendsys")) {  // an ID list reads no SIGNATUR
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(out, (Lines{kStart,
                                "tavorin: " + dos_paths.at(t.name) + Sjis(" の ") + std::to_string(long_line) +
                                    (control_byte < 0 ? Sjis(" 行目が 255 バイトを超えています.")
                                                      : Sjis(" 行目に制御文字があります (") + Hex(control_byte) + ")"),
                                kEnd}));
          EXPECT_EQ(s.site.List("tmp"), Lines{});  // the work file is gone
        } else {
          EXPECT_EQ(r.status, 0) << r.out << r.err;
          EXPECT_EQ(out.front(), kStart);
          EXPECT_EQ(out.back(), kEnd);
          const std::string txt = s.site.Read("spool/mqueue/" + number + ".txt");
          EXPECT_TRUE(LinesHeaderHolds(txt));
          // An ID list is data: it ends with its last ID, with no signature.
          const bool signed_body = word == "sendsys";
          if (signed_body && (t.name != "SIGNATUR" || v.keeps_lines)) {
            EXPECT_TRUE(txt.ends_with("\r\nNsignature end\r\n"));
          }
          if (t.name != "body" || v.keeps_lines) {
            // The good body lines just before the signature.
            const std::string body = word == "ihave" ? CrLf({"N<id1@x.example>"})
                                                      : CrLf({"Nfirst body line", "N<id1@x.example> second",
                                                              "Nlast body line"});
            const std::string signature = !signed_body          ? ""
                                          : t.name == "SIGNATUR" ? "N\r\n"
                                                                 : CrLf({"N", "N-- ", "Nsignature end"});
            EXPECT_TRUE(t.name == "SIGNATUR" && signed_body ? txt.find(body + signature) != std::string::npos
                                                            : txt.ends_with(body + signature));
          }
          const std::string destination = t.name == "VELK.RC" && !v.keeps_lines ? "hub" : "relay.example";
          EXPECT_EQ(SplitCrLf(s.site.Read("spool/mqueue/" + number + ".wrk")),
                    (Lines{destination, "tavorin@gw.site.example", "rnews@" + destination}));
          if (v.make || t.name != "sequence.seq") {
            EXPECT_EQ(s.site.Read("spool/mqueue/sequence.seq"), number + "\r\n");
          }
        }
        if (r.status != 0) {
          EXPECT_EQ(s.Queued("mqueue"), Lines{});
        }
      }
      if (t.name == "body") {
        // The junk as an article to cancel: refused, nothing queued.
        Site s;
        spoil(s);
        ToolResult r = s.Run({"-c", "\\body"});
        ++runs;
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.ends_with("\r\n" + kEnd + "\r\n")) << r.out;
        EXPECT_EQ(s.Queued("mqueue"), Lines{});
      }
    }
  }
  std::cout << "[ junk     ] " << runs << " runs on spoiled files\n";
}

// A site definition line is read up to 255 bytes: a used entry longer than
// that would be a cut value. tavorin refuses it naming the line (exit 1),
// tavorin-deliver names it on standard error (exit 5); nothing is queued or sent.
TEST(BadInput, AnEntryTooLongToReadWholeInTheSiteDefinitionIsRefusedNamingTheLine) {
  Site s;
  s.site.Write("ETC/NETWORK.DEF", CrLf({"define     Hostname          gw", "define     Domainname        site.example",
                                        "directory  SpoolDir          \\spool\\" + std::string(260, 'x')}));
  ToolResult r = s.Run({"-s", "hub"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, CrLf({"tavorin: \\ETC\\NETWORK.DEF" + Sjis(" の 3 行目が 255 バイトを超えています."), kEnd}));
  EXPECT_EQ(r.err, "tavorin: " + s.site.Path("ETC/NETWORK.DEF") +
                       " line 3: the SpoolDir entry is longer than 255 bytes, and its value would be cut\n");
  EXPECT_EQ(s.Queued("mqueue"), Lines{});
  EXPECT_EQ(s.site.List("tmp"), Lines{});

  ToolRun deliver{.env = s.env, .argv0 = TAVORIN_DELIVER_BINARY, .binary = TAVORIN_DELIVER_BINARY, .timeout_ms = 20000};
  ToolResult d = s.site.Run(deliver);
  EXPECT_EQ(d.status, 5);
  EXPECT_EQ(d.out, "");
  EXPECT_EQ(d.err, "tavorin-deliver: " + s.site.Path("ETC/NETWORK.DEF") +
                       " line 3: the SpoolDir entry is longer than 255 bytes, and its value would be cut\n");
}
