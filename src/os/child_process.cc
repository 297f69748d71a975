/*
 * Runs a program on an input that is already complete in an in-memory file, waits for it and
 * reports how it ended. RunWithInput and RunWithStreamedInput differ in how they fill that file;
 * both pass it, rewound, to RunWithInputFile, which closes the descriptor. SpawnSetup prepares the
 * start, and WaitFor watches the program until its end or the time limit. An error up to the start
 * leaves started false and its number in start_error.
 */
#include "os/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

extern char** environ;

namespace {

// The input as a file descriptor positioned at its start.
int InputFile(std::string_view input, int* err) {
  // Close-on-exec keeps this descriptor out of the program, which gets only the copy that dup2
  // puts at 0.
  int fd = memfd_create("tavorin-input", MFD_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  std::size_t done = 0;
  while (done < input.size()) {
    ssize_t n = write(fd, input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is reported as EIO instead of being tried forever.
    if (n <= 0) {
      *err = n < 0 ? errno : EIO;
      close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  // The program shares this file's position; without going back to the start it would find the end
  // at once and read nothing.
  if (lseek(fd, 0, SEEK_SET) != 0) {
    *err = errno;
    close(fd);
    return -1;
  }
  return fd;
}

// Every action and attribute of the start, each checked; false with the error.
class SpawnSetup {
 public:
  // Each flag remembers whether its object was set up, so the destructor destroys only those that
  // were.
  SpawnSetup() {
    actions_ok_ = Check(posix_spawn_file_actions_init(&actions_));
    attr_ok_ = Check(posix_spawnattr_init(&attr_));
  }
  ~SpawnSetup() {
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
    if (attr_ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool Prepare(int input_fd) {
    if (!actions_ok_ || !attr_ok_) return false;
    if (!Check(posix_spawn_file_actions_adddup2(&actions_, input_fd, 0))) return false;
    // This process ignores SIGPIPE and SIGXFSZ to see them as write errors; an
    // ignored signal would stay ignored across exec, so the program gets the defaults.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    if (!Check(posix_spawnattr_setsigdefault(&attr_, &defaults))) return false;
    // A mask of blocked signals also survives exec, so the program starts with none blocked.
    sigset_t none;
    sigemptyset(&none);
    if (!Check(posix_spawnattr_setsigmask(&attr_, &none))) return false;
    // Group 0 means a new group with the child's own pid as its number; the kill(-pid) in WaitFor
    // depends on it.
    if (!Check(posix_spawnattr_setpgroup(&attr_, 0))) return false;
    // The attributes set above take effect only through these flags.
    return Check(posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                      POSIX_SPAWN_SETPGROUP));
  }
  int error() const { return error_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  // These functions return the error instead of setting errno. The first error is kept, as the one
  // that stopped the setup.
  bool Check(int rc) {
    if (rc != 0 && error_ == 0) error_ = rc;
    return rc == 0;
  }
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  bool actions_ok_ = false, attr_ok_ = false;
  int error_ = 0;
};

// The monotonic clock does not jump when the system's time is set, so a time limit keeps its
// length.
long long MonotonicMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for the child; with a limit, kills its process group when the limit
// passes. False when the child could not be waited for.
bool WaitFor(pid_t pid, int time_limit_seconds, int* status, bool* timed_out) {
  const long long deadline =
      time_limit_seconds > 0 ? MonotonicMilliseconds() + static_cast<long long>(time_limit_seconds) * 1000 : -1;
  // A pidfd becomes readable when the child ends, so poll returns at once instead of after a fixed
  // sleep. Without a limit none is needed, because waitpid blocks.
  int pidfd = deadline < 0 ? -1 : static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    pid_t got = waitpid(pid, status, deadline < 0 ? 0 : WNOHANG);
    if (got == pid) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      if (pidfd >= 0) close(pidfd);
      return false;
    }
    // Checked only after waitpid found the child still running, so a child that ended just before
    // the limit keeps its own status.
    const long long left = deadline - MonotonicMilliseconds();
    if (left <= 0) {
      *timed_out = true;
      kill(-pid, SIGKILL);
      // Reaches the child even if it has moved to another group. The pid cannot belong to another
      // process yet, because the child has not been waited for.
      kill(pid, SIGKILL);
      while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    if (pidfd >= 0) {
      pollfd p = {pidfd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left < 1000 ? left : 1000));
    } else {
      timespec pause = {0, 20 * 1000000L};  // no pidfd on this kernel: a short sleep between looks
      nanosleep(&pause, nullptr);
    }
  }
  if (pidfd >= 0) close(pidfd);
  return true;
}

}  // namespace

namespace {

ChildEnd RunWithInputFile(const std::vector<std::string>& argv, int fd, int time_limit_seconds);

}  // namespace

ChildEnd RunWithInput(const std::vector<std::string>& argv, std::string_view input, int time_limit_seconds) {
  ChildEnd end;
  if (argv.empty()) {
    end.start_error = EINVAL;
    return end;
  }
  int fd = InputFile(input, &end.start_error);
  if (fd < 0) return end;
  return RunWithInputFile(argv, fd, time_limit_seconds);
}

ChildEnd RunWithStreamedInput(const std::vector<std::string>& argv, const InputWriter& write_input,
                              int time_limit_seconds) {
  ChildEnd end;
  if (argv.empty()) {
    end.start_error = EINVAL;
    return end;
  }
  int fd = InputFile({}, &end.start_error);
  if (fd < 0) return end;
  int failure = 0;
  const bool written = write_input([fd, &failure](std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = n < 0 ? errno : EIO;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  });
  if (!written || lseek(fd, 0, SEEK_SET) != 0) {
    // Picked before close, which may change errno: first the sink's own write error, then that of
    // lseek. A writer that gave up for a reason of its own leaves no number and gets EIO.
    end.start_error = failure != 0 ? failure : (written ? errno : EIO);
    close(fd);
    return end;
  }
  return RunWithInputFile(argv, fd, time_limit_seconds);
}

namespace {

ChildEnd RunWithInputFile(const std::vector<std::string>& argv, int fd, int time_limit_seconds) {
  ChildEnd end;

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = 0;
  {
    SpawnSetup setup;
    rc = setup.Prepare(fd) ? posix_spawn(&pid, args[0], setup.actions(), setup.attr(), args.data(), environ)
                           : setup.error();
  }
  // The program has its own copy by now, or was not started; either way this one is done.
  close(fd);
  if (rc != 0) {
    end.start_error = rc;
    return end;
  }
  end.started = true;

  int status = 0;
  if (!WaitFor(pid, time_limit_seconds, &status, &end.timed_out)) {
    end.signal = SIGKILL;  // lost track of it: never a success
    return end;
  }
  // With the time limit passed, even a normal exit just before the kill is not reported as one:
  // status 0 with timed_out set ends in the last branch as SIGKILL.
  if (WIFEXITED(status) && !end.timed_out) {
    end.exited = true;
    end.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  } else {
    end.signal = SIGKILL;
  }
  return end;
}

}  // namespace

bool IsExecutableFile(const std::string& host_path) {
  struct stat st;
  // A directory can pass the X_OK check too, hence the test for a regular file.
  return !host_path.empty() && stat(host_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(host_path.c_str(), X_OK) == 0;
}

std::string ChildEndInWords(const ChildEnd& end) {
  // The time limit comes first, because such an end also has started and signal set and would
  // otherwise read "was ended by signal 9".
  if (end.timed_out) return "did not finish in time";
  if (!end.started) return std::string("cannot be run: ") + std::strerror(end.start_error);
  if (end.exited) return "exited with status " + std::to_string(end.code);
  return "was ended by signal " + std::to_string(end.signal);
}
