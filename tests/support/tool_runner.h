// Test support: runs the built tavorin in a temporary site and reads back what
// it queued. Only the tests link this.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

struct ToolRun {
  std::vector<std::string> args;            // after argv[0]
  std::map<std::string, std::string> env;   // the child's whole environment
  std::string input;                        // standard input
  std::string faketime;                     // UTC "YYYY-MM-DD hh:mm:ss", frozen; empty: real clock
  long file_size_limit = -1;                // RLIMIT_FSIZE in bytes, -1: none
  std::string cwd;                          // empty: the site root
  std::string argv0 = TAVORIN_BINARY;
  std::string binary = TAVORIN_BINARY;      // the program run: tavorin, tavorin-deliver, tavorin-receive
  std::string preload;                      // a shared library loaded first (LD_PRELOAD), e.g. a fault shim
  int timeout_ms = -1;                      // killed (SIGKILL) when it runs longer; -1: no limit
};

struct ToolResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  bool timed_out = false;
  long max_rss_kb = 0;  // the program's peak resident memory (its own, not its children's)
};

// A run started without waiting for it: several can run at once, or one can
// be killed at a chosen moment (kill(pid, SIGKILL)) before FinishTool.
struct RunningTool {
  pid_t pid = -1;
  int in_fd = -1, out_fd = -1, err_fd = -1;
  std::string input;
  int timeout_ms = -1;
  std::chrono::steady_clock::time_point started;
  std::string out_seen, err_seen;  // read by WaitForOutput, handed on by FinishTool
};

// A temporary directory used as TAVORIN_ROOT, removed at the end of the test.
class TempSite {
 public:
  TempSite();
  ~TempSite();
  TempSite(const TempSite&) = delete;
  TempSite& operator=(const TempSite&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(std::string_view rel) const { return root_ + "/" + std::string(rel); }
  void Write(std::string_view rel, std::string_view bytes) const;  // creates parent directories
  std::string Read(std::string_view rel) const;
  bool Exists(std::string_view rel) const;
  void MakeDir(std::string_view rel) const;
  void Remove(std::string_view rel) const;
  std::vector<std::string> List(std::string_view rel_dir) const;  // sorted names

  // A working site: ETC/NETWORK.DEF (host gw, domain site.example, spool \spool),
  // spool/mqueue, spool/rqueue, tmp, home; env sets TAVORIN_ROOT, ETC, TMP, HOME, USER.
  void InstallStandardSite() const;
  std::map<std::string, std::string> StandardEnv() const;

  ToolResult Run(ToolRun run) const;  // cwd defaults to the root
  RunningTool Start(ToolRun run) const;

  // Points this test process at the standard site (the StandardEnv variables
  // and the program path C:\BIN\TAVORIN.EXE), for tests that call units directly.
  void UseInThisProcess() const;

 private:
  std::string root_;
};

ToolResult RunTool(const ToolRun& run);

// A test whose process takes a fresh TempSite as TAVORIN_ROOT, so DOS paths
// such as "\\in.txt" land in it.
class SiteRootTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TAVORIN_ROOT", site.root().c_str(), 1); }
  void TearDown() override { unsetenv("TAVORIN_ROOT"); }
  TempSite site;
};
// A test on the standard site (InstallStandardSite), run through the built tool.
class StandardSiteTest : public ::testing::Test {
 protected:
  void SetUp() override { site.InstallStandardSite(); }
  TempSite site;
};

// The same site for tests that call units directly: this process is pointed
// at it (UseInThisProcess), and at the end its environment variables, the
// command line and the clock and random sources are put back.
class InProcessSiteTest : public StandardSiteTest {
 protected:
  void SetUp() override {
    StandardSiteTest::SetUp();
    site.UseInThisProcess();
  }
  void TearDown() override { LeaveTheSite(); }
  static void LeaveTheSite();
};

// Copies the built programs and the fault shim into a directory every user can
// enter (once per test process, removed when it ends), so a second local user
// runs them from a checkout in a private directory too. Runs started under
// another user id than root's then execute the copies.
void MakeProgramsReachableForOtherUsers();

RunningTool StartTool(const ToolRun& run);
ToolResult FinishTool(RunningTool& running);  // feeds the input, collects the output, reaps

// Waits until the running tool has written `text` to its standard output
// (`stream` 1) or standard error (2): the tool's own line says where it is.
// False when the stream ends first or `timeout_ms` passes (a bound, not the
// event waited for). What was read is kept for FinishTool.
bool WaitForOutput(RunningTool& running, int stream, std::string_view text, int timeout_ms = 20000);

// A run's work file is "<program>.<7 digits>.<8 hex digits>.WK": each such
// name in `text` becomes "<program>.<unique>.WK" (one cut after its "W":
// "<program>.<unique>.W").
std::string MaskWorkFileNames(std::string text);

// The two random digits of each Message-Id (before its queue number) become "##".
std::string MaskIds(std::string text);

// The usage text of the program called `program`, as the tool prints it.
std::string UsageText(const std::string& program = "tavorin");

// Test literals are written in UTF-8; the tool speaks Shift-JIS.
std::string Sjis(std::string_view utf8);  // CP932: 0x5C stays a backslash
std::string Utf8FromSjis(std::string_view sjis);
// Bytes written as hex ("1B 24 42"); "<" stands for ESC $ B and ">" for ESC ( J.
std::string Bytes(const std::string& hex);
// Lines joined with CR LF, each ended.
std::string CrLf(const std::vector<std::string>& lines);
// The lines of a file's bytes; a last line without CR LF is marked "<no CR LF>".
std::vector<std::string> SplitCrLf(const std::string& bytes);
