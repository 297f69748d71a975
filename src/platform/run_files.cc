#include "platform/run_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/dos_path.h"
#include "platform/lock_open.h"
#include "platform/process_end.h"

namespace {

// Fixed storage: the signal handlers read it, so nothing here allocates or
// changes size once a slot is filled.
constexpr int kSlots = 8;
constexpr std::size_t kPathRoom = 4096;

struct Slot {
  volatile sig_atomic_t used = 0;
  char path[kPathRoom];
  char unless[kPathRoom];  // empty: always removed
  // The file `unless` must be to keep `path`: set once this run has made it.
  volatile sig_atomic_t unless_known = 0;
  dev_t unless_dev = 0;
  ino_t unless_ino = 0;
  int lock_fd = -1;
};

Slot g_slots[kSlots];
// Set once the message is queued: a signal then ends the run with success.
volatile sig_atomic_t g_queued = 0;
char g_queued_notice[512];
std::size_t g_queued_notice_size = 0;
bool g_installed = false;
ExitProc g_previous = nullptr;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RemoveSlot(Slot& slot) {
  if (!slot.used) return;
  struct stat st;
  const bool keep = slot.unless[0] != '\0' && slot.unless_known && lstat(slot.unless, &st) == 0 &&
                    st.st_dev == slot.unless_dev && st.st_ino == slot.unless_ino;
  if (!keep) unlink(slot.path);
  if (slot.lock_fd >= 0) close(slot.lock_fd);
  slot.lock_fd = -1;
  slot.used = 0;
}

void AtExit() {
  RemoveRunFilesNow();
  SetExitProc(g_previous);
}

void OnSignal(int sig) {
  for (Slot& slot : g_slots) RemoveSlot(slot);
  if (g_queued) {
    // What is queued stays queued, and the run has succeeded: a caller that
    // retried on a failure would queue the message twice.
    ssize_t ignored = write(2, g_queued_notice, g_queued_notice_size);
    (void)ignored;
    _exit(0);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void Install() {
  if (g_installed) return;
  g_installed = true;
  g_previous = CurrentExitProc();
  SetExitProc(AtExit);
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) {
    struct sigaction old{};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // started with the signal ignored: leave it so
    sigaction(sig, &action, nullptr);
  }
}

bool Copy(char* to, const std::string& from) {
  if (from.size() >= kPathRoom) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

// Blocks the handled signals while a slot changes, so a handler never sees half a path.
struct SignalsHeld {
  sigset_t old;
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

}  // namespace

void RemoveWhenRunEnds(std::string_view dos_path, std::string_view unless_present, bool hold_lock) {
  Install();
  const std::string host = HostPath(dos_path);
  const std::string unless = unless_present.empty() ? std::string() : HostPath(unless_present);
  SignalsHeld held;
  for (Slot& slot : g_slots) {
    if (slot.used) continue;
    if (!Copy(slot.path, host) || !Copy(slot.unless, unless)) return;
    slot.lock_fd = -1;
    slot.unless_known = 0;
    if (hold_lock) {
      int fd = OpenForLocking(host, O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        fd = -1;
      }
      slot.lock_fd = fd;
    }
    slot.used = 1;
    return;
  }
}

void KeepIfItBecomes(std::string_view dos_path, std::string_view dos_model) {
  const std::string host = HostPath(dos_path);
  const std::string model = HostPath(dos_model);
  struct stat st;
  const bool known = !model.empty() && lstat(model.c_str(), &st) == 0;
  SignalsHeld held;
  for (Slot& slot : g_slots) {
    if (!slot.used || host != slot.path) continue;
    slot.unless_known = 0;
    if (!known) continue;
    slot.unless_dev = st.st_dev;
    slot.unless_ino = st.st_ino;
    slot.unless_known = 1;
  }
}

void MarkRunQueued(std::string_view notice) {
  SignalsHeld held;
  const std::size_t n = notice.size() < sizeof g_queued_notice ? notice.size() : sizeof g_queued_notice - 1;
  std::memcpy(g_queued_notice, notice.data(), n);
  if (n > 0 && g_queued_notice[n - 1] != '\n') {
    if (n + 1 < sizeof g_queued_notice) g_queued_notice[n] = '\n';
    g_queued_notice_size = n + 1 < sizeof g_queued_notice ? n + 1 : n;
  } else {
    g_queued_notice_size = n;
  }
  g_queued = 1;
}

void KeepWhenRunEnds(std::string_view dos_path) {
  const std::string host = HostPath(dos_path);
  SignalsHeld held;
  for (Slot& slot : g_slots) {
    if (!slot.used || host != slot.path) continue;
    if (slot.lock_fd >= 0) close(slot.lock_fd);
    slot.lock_fd = -1;
    slot.used = 0;
  }
}

void RemoveRunFilesNow() {
  SignalsHeld held;
  for (Slot& slot : g_slots) RemoveSlot(slot);
}
