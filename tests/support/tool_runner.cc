/*
 * Runs the built programs against a temporary site directory and collects what they print.
 * TempSite owns the directory and supplies its files and environment; StartTool forks the program
 * with pipes on its three standard streams, WaitForOutput may then watch for a text, and
 * FinishTool feeds the input, drains the output, enforces the time limit and reaps the child.
 * RunTool does start and finish in one call. The rest converts, splits and masks text so that
 * tests can compare it.
 */
#include "support/tool_runner.h"

#include "os/charset_converter.h"
#include "dos/clock.h"
#include "os/environment.h"
#include "dos/run_files.h"
#include "dos/random.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Tries the places for the two architectures and then the common one; the first readable file
// wins.
std::string FindFaketimeLibrary() {
  for (const char* p : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                        "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                        "/usr/lib/faketime/libfaketime.so.1"}) {
    if (access(p, R_OK) == 0) return p;
  }
  throw std::runtime_error("libfaketime not found: run scripts/install-deps");
}

// Throws unless the conversion is exact, so a character the target charset lacks stops the test
// instead of altering its expected bytes.
std::string Convert(std::string_view in, Charset from, Charset to) {
  Conversion c = ConvertText(in, from, to);
  if (!c.exact) throw std::runtime_error("iconv: cannot convert test text");
  return c.text;
}

}  // namespace

std::string Sjis(std::string_view utf8) { return Convert(utf8, Charset::kUtf8, Charset::kShiftJis); }
std::string Utf8FromSjis(std::string_view sjis) { return Convert(sjis, Charset::kShiftJis, Charset::kUtf8); }

// The last line gets its CR LF too: {"a", "b"} becomes "a", CR LF, "b", CR LF, and an empty list
// gives an empty string.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// The reverse of CrLf. A final CR LF adds no empty entry, while an unfinished last line is marked:
// "a", CR LF, "b" gives {"a", "b<no CR LF>"}. A lone LF stays inside its line.
std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(bytes.substr(at, end - at));
  }
  if (at < bytes.size()) lines.push_back(bytes.substr(at) + "<no CR LF>");
  return lines;
}

TempSite::TempSite() {
  // Not temp_directory_path(): it reads TMP, which tests set to a DOS path.
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tavorin-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs the string's own buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  root_ = tmpl;
}

TempSite::~TempSite() {
  std::error_code ec;
  // The error_code form does not throw on a file it cannot remove, which in a destructor would end
  // the test process.
  fs::remove_all(root_, ec);
}

void TempSite::Write(std::string_view rel, std::string_view bytes) const {
  fs::path p = Path(rel);
  fs::create_directories(p.parent_path());
  // Binary mode keeps CR LF and Shift_JIS bytes exactly as given.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempSite::Read(std::string_view rel) const {
  std::ifstream in(Path(rel), std::ios::binary);
  // The marker makes a comparison fail with the name of the absent file, and sets it apart from an
  // empty one.
  if (!in) return "<missing " + std::string(rel) + ">";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempSite::Exists(std::string_view rel) const {
  struct stat st;
  // lstat does not follow links, so a symbolic link counts as present even when its target is
  // gone.
  return lstat(Path(rel).c_str(), &st) == 0;
}

void TempSite::MakeDir(std::string_view rel) const { fs::create_directories(Path(rel)); }

void TempSite::Remove(std::string_view rel) const { fs::remove_all(Path(rel)); }

std::vector<std::string> TempSite::List(std::string_view rel_dir) const {
  std::vector<std::string> names;
  std::error_code ec;
  // A directory that cannot be opened gives an empty list, not an exception. The sort below is
  // needed because directory order is arbitrary.
  for (const auto& e : fs::directory_iterator(Path(rel_dir), ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Creates the directories that StandardEnv and the SpoolDir line refer to, in their Unix spelling:
// \spool is spool under the root, \tmp is tmp.
void TempSite::InstallStandardSite() const {
  Write("ETC/NETWORK.DEF", CrLf({"#names and directories of this site",
                                 "define     Hostname          gw",
                                 "define     Domainname        site.example",
                                 "directory  SpoolDir          \\spool"}));
  MakeDir("spool/mqueue");
  MakeDir("spool/rqueue");
  MakeDir("tmp");
  MakeDir("home");
}

std::map<std::string, std::string> TempSite::StandardEnv() const {
  return {{"TAVORIN_ROOT", root_}, {"ETC", "\\ETC"}, {"TMP", "\\tmp"},
          {"HOME", "\\home"},      {"USER", "guest"}, {"PATH", "/usr/bin:/bin"}};
}

void TempSite::UseInThisProcess() const {
  for (const auto& [name, value] : StandardEnv()) {
    // PATH is left alone so that this process still finds the commands it runs itself.
    if (name != "PATH") setenv(name.c_str(), value.c_str(), 1);
  }
  // What the test's own environment holds of the operator is not the site's.
  for (const char* name : {"LOGNAME", "FULLNAME"}) unsetenv(name);
  SetCommandLine({"C:\\BIN\\TAVORIN.EXE"});
}

// Undoes UseInThisProcess so that the next test in this process does not inherit the site. The run
// files must go first, while the variables still name it.
void InProcessSiteTest::LeaveTheSite() {
  RemoveRunFilesNow();  // what a run would remove at its end, while the site is still there
  for (const char* name : {"TAVORIN_ROOT", "ETC", "TMP", "HOME", "USER", "LOGNAME", "FULLNAME"}) unsetenv(name);
  SetCommandLine({});
  SetClockSource(nullptr);
  SetRandomSource(nullptr);
}

ToolResult TempSite::Run(ToolRun run) const {
  if (run.cwd.empty()) run.cwd = root_;
  return RunTool(run);
}

RunningTool TempSite::Start(ToolRun run) const {
  if (run.cwd.empty()) run.cwd = root_;
  return StartTool(run);
}

ToolResult RunTool(const ToolRun& run) {
  RunningTool running = StartTool(run);
  return FinishTool(running);
}

namespace {

// The built program's path -> its copy that every user can run.
std::map<std::string, std::string>& ReachableCopies() {
  // Filled by MakeProgramsReachableForOtherUsers in the test process; a child forked later
  // inherits the entries.
  static std::map<std::string, std::string> copies;
  return copies;
}

std::string ReachableCopyOf(const std::string& path) {
  // The check is on the current effective user: root keeps the built path, while a child that
  // OtherUser::As has switched gets the copy. A path without a copy is returned as it is.
  if (geteuid() == 0) return path;
  const auto found = ReachableCopies().find(path);
  return found == ReachableCopies().end() ? path : found->second;
}

}  // namespace

void MakeProgramsReachableForOtherUsers() {
  static std::string directory;
  // One set of copies serves the whole process, so further calls do nothing.
  if (!directory.empty()) return;
  std::string tmpl = "/tmp/tavorin-programs-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  directory = tmpl;
  // mkdtemp makes the directory for its owner alone; other users need read and search rights to
  // start a program in it.
  chmod(directory.c_str(), 0755);
  // Runs when the test process exits normally. Children of OtherUser::As leave by _exit and so do
  // not delete the copies.
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(directory, ec);
  });
  for (const char* program :
       {TAVORIN_BINARY, TAVORIN_DELIVER_BINARY, TAVORIN_RECEIVE_BINARY, TAVORIN_WRITE_FAULT_SHIM}) {
    const std::string copy = directory + "/" + fs::path(program).filename().string();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    chmod(copy.c_str(), 0755);
    ReachableCopies()[program] = copy;
  }
}

// Prepares arguments and environment before the fork, so the child has only system calls left to
// make. The caller must pass the result to FinishTool, which closes the pipes and reaps the
// process.
RunningTool StartTool(const ToolRun& run_as_given) {
  ToolRun run = run_as_given;
  // Compared before binary is replaced: afterwards the two would differ, and argv[0] would keep
  // the built path. An argv0 chosen by the test is not equal and stays.
  if (run.argv0 == run.binary) run.argv0 = ReachableCopyOf(run.argv0);
  run.binary = ReachableCopyOf(run.binary);
  if (!run.preload.empty()) run.preload = ReachableCopyOf(run.preload);
  std::vector<std::string> env_strings;
  std::map<std::string, std::string> env = run.env;
  std::string preload;
  if (!run.faketime.empty()) {
    preload = FindFaketimeLibrary();
    env["FAKETIME"] = run.faketime;
    // Keeps local time independent of the machine's zone.
    env["TZ"] = "UTC";
  }
  // Both libraries are joined with a colon, libfaketime first; either one alone stands without a
  // colon.
  if (!run.preload.empty()) preload += (preload.empty() ? "" : ":") + run.preload;
  if (!preload.empty()) {
    env["LD_PRELOAD"] = preload;
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0";  // the sanitizer runtime is not loaded first
  }
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // Pointers are taken only once env_strings is complete, as growing the vector could move the
  // strings. The same holds for argv_strings.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{run.argv0};
  argv_strings.insert(argv_strings.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const char* binary = run.binary.c_str();

  // Close-on-exec: a run started later must not hold an earlier run's pipes open.
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe");
  }
  RunningTool running;
  // The time limit counts from here, so time spent in WaitForOutput is part of it.
  running.started = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // dup2 clears close-on-exec on the copies, so 0, 1 and 2 survive execve while the original
    // pipe ends close.
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // Zero is a real limit that lets no file grow; a negative value means none. Set in the child,
    // it does not touch the test, and it does not apply to pipes.
    if (run.file_size_limit >= 0) {
      rlimit lim{static_cast<rlim_t>(run.file_size_limit), static_cast<rlim_t>(run.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    // Failures in the child show up as exit status: 126 for the directory, 127 for a program that
    // cannot be executed.
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
    execve(binary, argv.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  // Only the child may keep the write ends, or FinishTool would never see its output end.
  close(out_pipe[1]);
  close(err_pipe[1]);
  running.pid = pid;
  running.in_fd = in_pipe[1];
  running.out_fd = out_pipe[0];
  running.err_fd = err_pipe[0];
  running.input = run.input;
  running.timeout_ms = run.timeout_ms;
  if (running.input.empty()) {
    // Closed at once, so that a program reading standard input meets the end instead of waiting.
    close(running.in_fd);
    running.in_fd = -1;
  } else {
    // A blocking write of a large input could stall while the tool, its output pipe full, waits
    // for the test to read.
    fcntl(running.in_fd, F_SETFL, O_NONBLOCK);
  }
  return running;
}

// Searches everything read from the stream so far, so a text that came earlier matches at once.
// The bytes stay in out_seen or err_seen, where FinishTool picks them up. Only the chosen stream
// is read; the other stays in its pipe.
bool WaitForOutput(RunningTool& running, int stream, std::string_view text, int timeout_ms) {
  const int fd = stream == 1 ? running.out_fd : running.err_fd;
  std::string& seen = stream == 1 ? running.out_seen : running.err_seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  while (seen.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    // A signal cut the wait short; the loop works out the time left and polls again.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(r));
  }
  return true;
}

// Serves all three pipes from one poll loop, as draining them in turn could leave the tool blocked
// on another. Ends when both output pipes are closed, then collects the exit status.
ToolResult FinishTool(RunningTool& running) {
  ToolResult result;
  result.out = std::move(running.out_seen);
  result.err = std::move(running.err_seen);
  std::size_t written = 0;
  const auto deadline = running.started + std::chrono::milliseconds(running.timeout_ms);
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_open) { fds[n] = {running.out_fd, POLLIN, 0}; out_i = n++; }
    if (err_open) { fds[n] = {running.err_fd, POLLIN, 0}; err_i = n++; }
    if (running.in_fd >= 0) { fds[n] = {running.in_fd, POLLOUT, 0}; in_i = n++; }
    int wait_ms = -1;
    if (running.timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        // The kill is sent once. The loop then goes on in steps of 100 ms, to gather output still
        // in the pipes until they close.
        if (!result.timed_out) kill(running.pid, SIGKILL);  // its pipes close as it dies
        result.timed_out = true;
        wait_ms = 100;
      } else {
        // The cast drops fractions: 5.7 ms left counts as 5, and adding 1 keeps poll from waking
        // before the deadline.
        wait_ms = static_cast<int>(left.count()) + 1;
      }
    }
    int ready = poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in_i >= 0 && fds[in_i].revents) {
      // A tool that ended before reading its input closes the pipe: the write
      // fails with EPIPE, and the SIGPIPE it raises is taken here, not by the test.
      sigset_t pipe_signal, old_mask;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
      ssize_t w = write(running.in_fd, running.input.data() + written, running.input.size() - written);
      const timespec no_wait{};
      // Removes the SIGPIPE pending from the write before the old mask returns; unblocked while
      // still pending, it would end the test.
      while (sigtimedwait(&pipe_signal, nullptr, &no_wait) > 0) {
      }
      pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
      if (w > 0) written += static_cast<std::size_t>(w);
      if (w < 0 || written == running.input.size()) {
        close(running.in_fd);
        running.in_fd = -1;
      }
    }
    for (auto [idx, fd, open_flag, sink] :
         {std::tuple{out_i, running.out_fd, &out_open, &result.out},
          std::tuple{err_i, running.err_fd, &err_open, &result.err}}) {
      // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the read of
      // 0 bytes is what marks it finished.
      if (idx < 0 || !fds[idx].revents) continue;
      ssize_t r = read(fd, buf, sizeof buf);
      if (r <= 0) *open_flag = false;
      else sink->append(buf, static_cast<std::size_t>(r));
    }
  }
  // The tool may close its outputs without taking all its input; closing the pipe before the wait
  // lets one still reading reach the end.
  if (running.in_fd >= 0) close(running.in_fd);
  close(running.out_fd);
  close(running.err_fd);
  running.in_fd = running.out_fd = running.err_fd = -1;
  int status = 0;
  struct rusage usage {};
  // wait4 also reports the child's resource usage; on Linux ru_maxrss is in kilobytes.
  wait4(running.pid, &status, 0, &usage);
  // Death by signal is given the way a shell does: SIGKILL, number 9, becomes 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.max_rss_kb = usage.ru_maxrss;
  return result;
}

// Turns ".1234567.89abcdef.WK" into ".<unique>.WK"; the K is optional and kept when present.
std::string MaskWorkFileNames(std::string text) {
  static const std::regex unique(R"(\.[0-9]{7}\.[0-9a-f]{8}\.W(K?))");
  return std::regex_replace(text, unique, ".<unique>.W$1");
}

// Masks the two characters before the last dot ahead of the @: "<12345.abc@" becomes
// "<123##.abc@". The length does not change, so the search can go on from the same offsets.
std::string MaskIds(std::string text) {
  for (std::size_t at = text.find("Message-Id: <"); at != std::string::npos; at = text.find("Message-Id: <", at + 1)) {
    std::size_t sign = text.find('@', at);
    // Without an @ the missing position carries over to dot and the entry is skipped. The header
    // with its "<" is 13 characters, so requiring at + 15 keeps the masked pair inside the id.
    std::size_t dot = sign == std::string::npos ? sign : text.rfind('.', sign);
    if (dot != std::string::npos && dot >= at + 15) text.replace(dot - 2, 2, "##");
  }
  return text;
}

// The expected help text for a program called p. The seven spaces in front match the width of
// "usage: ".
std::string UsageText(const std::string& p) {
  std::string in = "       " + p;
  return CrLf({"tavorin option:",
               "usage: " + p + " -c filename                 (cancel     )",
               in + " -n newsgroup [-f filename]  (newgroup   )",
               in + " -r newsgroup                (rmgroup    )",
               in + " -s domainname               (sendsys    )",
               in + " -v domainname               (version    )",
               in + " -a domainname newsgroup[1] newsgroup[2] ... newsgroup[n]",
               "                                           (addme      )",
               in + " -d domainname               (delme      )",
               in + " -I domainname [-f filename] (ihave      )",
               in + " -S domainname [-f filename] (sendme     )",
               in + " -A domainname [-f filename] (alhave     )",
               in + " -C domainname [-f filename] (checkgroups)",
               "",
               "        -q option: smtp mode queue",
               "",
               "program option:",
               "usage: " + p + " -V (version )",
               "       " + p + " -? (help    )"});
}

// Builds a byte string from hex tokens parted by white space, with "<" and ">" standing for the
// escape sequences around two-byte text: "< 24 22 > 41" gives 1B 24 42 24 22 1B 28 4A 41. A token
// that does not start as a hex number makes stoi throw.
std::string Bytes(const std::string& hex) {
  std::istringstream in(hex);
  std::string token, out;
  while (in >> token) {
    if (token == "<") out += "\x1B\x24\x42";
    else if (token == ">") out += "\x1B\x28\x4A";
    else out += static_cast<char>(std::stoi(token, nullptr, 16));
  }
  return out;
}
