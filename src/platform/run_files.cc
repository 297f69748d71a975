#include "platform/run_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/dos_path.h"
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
  int lock_fd = -1;
};

Slot g_slots[kSlots];
bool g_installed = false;
ExitProc g_previous = nullptr;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RemoveSlot(Slot& slot) {
  if (!slot.used) return;
  struct stat st;
  if (slot.unless[0] == '\0' || lstat(slot.unless, &st) != 0) unlink(slot.path);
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
    if (hold_lock) {
      int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
