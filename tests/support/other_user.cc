/*
 * Adds a temporary system account with useradd and runs code under its ids. The constructor either
 * sets available_ or records a reason; As forks a child that drops to the account, and RunToolAs
 * builds on that, sending the tool's result back through a pipe because the child's memory is not
 * the test's. The destructor removes the account.
 */
#include "support/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

OtherUser::OtherUser() {
  if (geteuid() != 0) {
    why_not_ = "needs root to add a second local user (useradd); not root here";
    return;
  }
  // One process may need several: each after the first gets a letter.
  static int made = 0;
  // In process 4321 the first user is tvt4321 and the second tvt4321b, as made is 1 by then.
  name_ = "tvt" + std::to_string(getpid()) + (made > 0 ? std::string(1, static_cast<char>('a' + made % 26)) : "");
  ++made;
  const std::string add = "useradd --system --no-create-home --user-group --shell /usr/sbin/nologin " + name_ +
                          " >/dev/null 2>&1";
  if (std::system(add.c_str()) != 0) {
    why_not_ = "useradd " + name_ + " failed";
    // The empty name tells the destructor that there is no account to remove.
    name_.clear();
    return;
  }
  passwd* pw = getpwnam(name_.c_str());
  if (!pw) {
    why_not_ = "the user added is not found";
    return;
  }
  uid_ = pw->pw_uid;
  gid_ = pw->pw_gid;
  MakeProgramsReachableForOtherUsers();
  available_ = true;
}

OtherUser::~OtherUser() {
  if (name_.empty()) return;
  const std::string del = "userdel " + name_ + " >/dev/null 2>&1";
  if (std::system(del.c_str()) != 0) {
    // nothing more to do: the name holds the process number and is not reused soon
  }
}

bool OtherUser::As(const std::function<bool()>& action) const {
  if (!available_) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Groups go before the user id: after setuid the child no longer has the right to change them.
    if (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0) _exit(2);
    // _exit skips the atexit handlers inherited from the test, which would remove files the parent
    // still uses.
    _exit(action() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ToolResult RunToolAs(const OtherUser& user, const TempSite& site, ToolRun run) {
  if (run.cwd.empty()) run.cwd = site.root();
  int fds[2];
  if (pipe(fds) != 0) return {};
  // The child reports through the pipe: status, the two sizes, then the bytes.
  const bool ran = user.As([&] {
    close(fds[0]);
    const ToolResult r = RunTool(run);
    const std::string head = std::to_string(r.status) + " " + std::to_string(r.out.size()) + " " +
                             std::to_string(r.err.size()) + "\n";
    const std::string all = head + r.out + r.err;
    return write(fds[1], all.data(), all.size()) == static_cast<ssize_t>(all.size());
  });
  // While the parent holds a write end itself, the read loop below would never see the end.
  close(fds[1]);
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  ToolResult result;
  if (!ran) return result;
  const std::size_t line_end = all.find('\n');
  if (line_end == std::string::npos) return result;
  std::size_t out_size = 0, err_size = 0;
  if (std::sscanf(all.c_str(), "%d %zu %zu", &result.status, &out_size, &err_size) != 3) return result;
  // The sizes cut the streams apart whatever they contain: "0 3 0", a newline and "ok" with its
  // newline give three bytes of out and an empty err.
  result.out = all.substr(line_end + 1, out_size);
  result.err = all.substr(line_end + 1 + out_size, err_size);
  return result;
}
