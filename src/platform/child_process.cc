/*
 * Runs a program with given bytes as its standard input and reports how it ended. The input is
 * first written whole to a memory file, so the parent has no pipe to feed and can simply wait for
 * the child. RunWithInput fills start_error if the program never ran, and otherwise the exit code
 * or the signal.
 */
#include "platform/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

// The input as a file descriptor positioned at its start.
int InputFile(std::string_view input, int* err) {
  int fd = memfd_create("tavorin-input", MFD_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  std::size_t done = 0;
  while (done < input.size()) {
    ssize_t n = write(fd, input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress sets no errno, so EIO stands in for it and the loop cannot
    // spin.
    if (n <= 0) {
      *err = n < 0 ? errno : EIO;
      close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  // The child shares this file offset; without the rewind it would start reading at the end and
  // see no input.
  if (lseek(fd, 0, SEEK_SET) != 0) {
    *err = errno;
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

ChildEnd RunWithInput(const std::vector<std::string>& argv, std::string_view input) {
  ChildEnd end;
  if (argv.empty()) {
    end.start_error = EINVAL;
    return end;
  }
  int fd = InputFile(input, &end.start_error);
  if (fd < 0) return end;

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on descriptor 0 stays open across exec, while the close-on-exec original does not
  // reach the program.
  posix_spawn_file_actions_adddup2(&actions, fd, 0);
  // This process ignores SIGPIPE and SIGXFSZ to see them as write errors; an
  // ignored signal would stay ignored across exec, so the program gets the defaults.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // An empty mask, since signals blocked in this process would otherwise stay blocked in the
  // program.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno. It takes args[0] as a
  // path and does not search PATH.
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
  if (rc != 0) {
    end.start_error = rc;
    return end;
  }
  end.started = true;

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      end.signal = SIGKILL;  // lost track of it: never a success
      return end;
    }
  }
  if (WIFEXITED(status)) {
    end.exited = true;
    end.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

bool IsExecutableFile(const std::string& host_path) {
  struct stat st;
  // Directories usually carry execute bits too, so the regular file test is needed beside access.
  return !host_path.empty() && stat(host_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(host_path.c_str(), X_OK) == 0;
}
