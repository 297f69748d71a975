// The console as a terminal sees it: the tool runs on a pseudo-terminal
// whose own output processing is off, so the bytes read are the bytes the
// tool wrote.
#include "dos/console.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace {

struct TerminalRun {
  int status = -1;
  std::string shown;
};

// Runs the tool with `env` on a terminal and collects what it writes there.
TerminalRun RunOnTerminal(const std::vector<std::string>& env_strings, const std::string& cwd) {
  termios raw{};
  cfmakeraw(&raw);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  if (pid < 0) return {};
  if (pid == 0) {
    std::vector<char*> envp;
    std::vector<std::string> copy = env_strings;
    for (std::string& s : copy) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string binary = TAVORIN_BINARY;
    char* argv[] = {binary.data(), const_cast<char*>("-n"), const_cast<char*>("local.test"), nullptr};
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(binary.c_str(), argv, envp.data());
    _exit(127);
  }
  TerminalRun run;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) run.shown.append(buffer, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;  // EIO: the tool has ended and closed the terminal
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(ConsoleOnATerminal, AUtf8TerminalGetsUtf8LinesEndingInLfOnly) {
  TempSite site;  // no NETWORK.DEF: the run ends with its Japanese lines
  std::vector<std::string> base = {"TAVORIN_ROOT=" + site.root(), "PATH=/usr/bin:/bin"};

  std::vector<std::string> utf8 = base;
  utf8.push_back("LANG=C.UTF-8");
  TerminalRun shown = RunOnTerminal(utf8, site.root());
  ASSERT_EQ(shown.status, 5) << shown.shown;
  EXPECT_NE(shown.shown.find("tavorin: NETWORK.DEF の"), std::string::npos) << shown.shown;
  EXPECT_EQ(shown.shown.find('\r'), std::string::npos) << testing::PrintToString(shown.shown);
  EXPECT_EQ(shown.shown.back(), '\n');

  // Any other locale: the Shift-JIS lines with CR LF, as a file or pipe gets them.
  std::vector<std::string> other = base;
  other.push_back("LANG=C");
  TerminalRun plain = RunOnTerminal(other, site.root());
  ToolResult piped = site.Run(ToolRun{.args = {"-n", "local.test"},
                                      .env = {{"TAVORIN_ROOT", site.root()}, {"LANG", "C.UTF-8"}}});
  EXPECT_EQ(plain.status, 5);
  // Standard error, the same terminal, follows with the places looked at.
  EXPECT_EQ(plain.shown, piped.out + piped.err);
  EXPECT_NE(piped.err.find("NETWORK.DEF not found"), std::string::npos);
  EXPECT_NE(piped.out.find(Sjis("tavorin: NETWORK.DEF の")), std::string::npos);
  EXPECT_NE(piped.out.find("\r\n"), std::string::npos);

  // The terminal shows those same lines, converted, each ending in LF.
  std::string expected;
  std::string converted = Utf8FromSjis(piped.out);
  for (std::size_t i = 0; i < converted.size(); ++i) {
    if (!(converted[i] == '\r' && i + 1 < converted.size() && converted[i + 1] == '\n')) expected += converted[i];
  }
  EXPECT_EQ(shown.shown, expected + piped.err);
}

}  // namespace
