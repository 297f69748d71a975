#include "support/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

OtherUser::OtherUser() {
  if (geteuid() != 0) {
    why_not_ = "needs root to add a second local user (useradd); not root here";
    return;
  }
  name_ = "tvt" + std::to_string(getpid());
  const std::string add = "useradd --system --no-create-home --user-group --shell /usr/sbin/nologin " + name_ +
                          " >/dev/null 2>&1";
  if (std::system(add.c_str()) != 0) {
    why_not_ = "useradd " + name_ + " failed";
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
    if (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0) _exit(2);
    _exit(action() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
