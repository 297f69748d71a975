#include "dos/run_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "os/lock_file.h"
#include "dos/process_end.h"

namespace {

// Fixed storage: the signal handlers read it, so nothing here allocates or
// changes size once a slot is filled.
constexpr int kSlots = 8;
constexpr std::size_t kPathRoom = 4096;
constexpr std::size_t kNameRoom = 256;

// No member has an initializer: the slots are zero bits in the program's
// zeroed memory, which a start-up loop setting each one would fault in page
// by page. A slot's descriptors mean something only while it is used
// (Register sets them, Release closes them and sets -1).
struct Identity {
  volatile sig_atomic_t known;
  dev_t dev;
  ino_t ino;
};

struct Slot {
  volatile sig_atomic_t used;
  unsigned generation;           // counts the slot's registrations, so an owner finds its own
  int dir_fd;                    // the slot's own descriptor of the directory
  char path[kPathRoom];          // the host path, to find the slot again
  char name[kNameRoom];
  Identity own;                  // the file the name must lead to for it to be removed
  char envelope[kNameRoom];      // empty: always removed
  Identity envelope_identity;    // the file `envelope` must be to keep `name`
  int lock_fd;
};

Slot g_slots[kSlots];
// Set once the message is queued: a signal then ends the run with success.
volatile sig_atomic_t g_queued = 0;
char g_queued_notice[512];
std::size_t g_queued_notice_size = 0;
bool g_installed = false;
ExitProc g_previous = nullptr;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

bool Leads(int dir_fd, const char* name, const Identity& identity) {
  struct stat st;
  return identity.known && fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == identity.dev &&
         st.st_ino == identity.ino;
}

void Release(Slot& slot) {
  if (slot.lock_fd >= 0) close(slot.lock_fd);
  slot.lock_fd = -1;
  if (slot.dir_fd >= 0) close(slot.dir_fd);
  slot.dir_fd = -1;
  slot.used = 0;
}

// True when the slot's file was kept because its envelope is in place.
bool RemoveSlot(Slot& slot) {
  if (!slot.used) return false;
  const bool beside_envelope = slot.envelope[0] != '\0' && Leads(slot.dir_fd, slot.envelope, slot.envelope_identity);
  const bool ours = !slot.own.known || Leads(slot.dir_fd, slot.name, slot.own);
  if (!beside_envelope && ours) unlinkat(slot.dir_fd, slot.name, 0);
  Release(slot);
  return beside_envelope;
}

void AtExit() {
  RemoveRunFilesNow();
  SetExitProc(g_previous);
}

void OnSignal(int sig) {
  bool queued = g_queued != 0;
  for (Slot& slot : g_slots) queued = RemoveSlot(slot) || queued;
  if (queued) {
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
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);  // one handler at a time
  for (int sig : kSignals) {
    struct sigaction old{};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // started with the signal ignored: leave it so
    sigaction(sig, &action, nullptr);
  }
}

bool Copy(char* to, std::size_t room, const std::string& from) {
  if (from.size() >= room) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

void Learn(int dir_fd, const std::string& name, Identity& identity) {
  struct stat st;
  identity.known = 0;
  if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  identity.dev = st.st_dev;
  identity.ino = st.st_ino;
  identity.known = 1;
}

void Say(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

Slot* Register(const Directory& dir, const std::string& name, const std::string& identity_of, std::string* why) {
  Install();
  const std::string path = dir.PathOf(name);
  SignalsDeferred held;  // a handler never sees half a slot
  for (Slot& slot : g_slots) {
    if (slot.used) continue;
    if (!Copy(slot.path, kPathRoom, path) || !Copy(slot.name, kNameRoom, name)) {
      Say(why, path + " cannot be removed at the run's end: its path is longer than " + std::to_string(kPathRoom - 1) +
                   " bytes");
      return nullptr;
    }
    slot.dir_fd = fcntl(dir.fd, F_DUPFD_CLOEXEC, 0);
    if (slot.dir_fd < 0) {
      Say(why, path + " cannot be removed at the run's end: " + std::strerror(errno));
      return nullptr;
    }
    slot.envelope[0] = '\0';
    slot.envelope_identity.known = 0;
    slot.lock_fd = -1;
    Learn(slot.dir_fd, identity_of.empty() ? name : identity_of, slot.own);
    ++slot.generation;
    slot.used = 1;
    return &slot;
  }
  Say(why, path + " cannot be removed at the run's end: the run already owns " + std::to_string(kSlots) + " files");
  return nullptr;
}

void LearnEnvelope(Slot& slot, const std::string& envelope, const std::string& identity_of) {
  slot.envelope_identity.known = 0;
  if (!Copy(slot.envelope, kNameRoom, envelope)) return;
  Learn(slot.dir_fd, identity_of, slot.envelope_identity);
}

void KeepByPath(const std::string& path) {
  SignalsDeferred held;  // a handler never sees half a slot
  for (Slot& slot : g_slots) {
    if (slot.used && path == slot.path) Release(slot);
  }
}

}  // namespace

bool RemoveWhenRunEnds(const Directory& dir, const std::string& name, const std::string& identity_of,
                       std::string* why) {
  return Register(dir, name, identity_of, why) != nullptr;
}

void KeepIfBeside(const Directory& dir, const std::string& name, const std::string& envelope,
                  const std::string& identity_of) {
  const std::string path = dir.PathOf(name);
  SignalsDeferred held;  // a handler never sees half a slot
  for (Slot& slot : g_slots) {
    if (slot.used && path == slot.path) LearnEnvelope(slot, envelope, identity_of);
  }
}

bool RemoveLockedWhenRunEnds(const Directory& dir, const std::string& name, std::string* why) {
  const int lock_fd = OpenAndLock(dir, name);
  SignalsDeferred held;  // a handler never sees half a slot
  Slot* slot = Register(dir, name, "", why);
  if (slot) slot->lock_fd = lock_fd;
  else if (lock_fd >= 0) close(lock_fd);
  return slot != nullptr;
}

RunFile::RunFile(RunFile&& other) noexcept
    : slot_(std::exchange(other.slot_, -1)), generation_(other.generation_) {}

RunFile& RunFile::operator=(RunFile&& other) noexcept {
  if (this != &other) {
    Drop();
    slot_ = std::exchange(other.slot_, -1);
    generation_ = other.generation_;
  }
  return *this;
}

bool RunFile::Own(const Directory& dir, const std::string& name, std::string* why, const std::string& identity_of) {
  Drop();
  SignalsDeferred held;  // a handler never sees half a slot
  Slot* slot = Register(dir, name, identity_of, why);
  if (!slot) return false;
  slot_ = static_cast<int>(slot - g_slots);
  generation_ = slot->generation;
  return true;
}

namespace {

// The slot `index` while it still holds the registration `generation`.
Slot* Owned(int index, unsigned generation) {
  if (index < 0 || index >= kSlots) return nullptr;
  Slot& slot = g_slots[index];
  return slot.used && slot.generation == generation ? &slot : nullptr;
}

}  // namespace

void RunFile::KeepIfBeside(const std::string& envelope, const std::string& identity_of) {
  SignalsDeferred held;  // a handler never sees half a slot
  if (Slot* slot = Owned(slot_, generation_)) LearnEnvelope(*slot, envelope, identity_of);
}

void RunFile::Keep() {
  SignalsDeferred held;  // a handler never sees half a slot
  if (Slot* slot = Owned(slot_, generation_)) Release(*slot);
  slot_ = -1;
}

void RunFile::Remove() {
  if (slot_ < 0) return;
  SignalsDeferred held;  // a handler never sees half a slot
  if (Slot* slot = Owned(slot_, generation_)) {
    unlinkat(slot->dir_fd, slot->name, 0);
    Release(*slot);
  }
  slot_ = -1;
}

void RunFile::Drop() {
  if (slot_ < 0) return;
  SignalsDeferred held;  // a handler never sees half a slot
  if (Slot* slot = Owned(slot_, generation_)) RemoveSlot(*slot);
  slot_ = -1;
}

void SetQueuedNotice(std::string_view notice) {
  SignalsDeferred held;  // a handler never sees half a slot
  const std::size_t n = notice.size() < sizeof g_queued_notice - 1 ? notice.size() : sizeof g_queued_notice - 2;
  std::memcpy(g_queued_notice, notice.data(), n);
  g_queued_notice_size = n;
  if (n == 0 || g_queued_notice[n - 1] != '\n') g_queued_notice[g_queued_notice_size++] = '\n';
}

void MarkRunQueued() { g_queued = 1; }

void KeepWhenRunEnds(const Directory& dir, const std::string& name) { KeepByPath(dir.PathOf(name)); }


// SignalsDeferred objects alive: one inside another (a step that registers
// its file inside a step that creates it) leaves the mask to the outermost.
// Each thread blocks its own mask, so each counts its own.
static thread_local int g_deferring = 0;

SignalsDeferred::SignalsDeferred() {
  Install();
  if (g_deferring++ > 0) return;
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &old_);
}

SignalsDeferred::~SignalsDeferred() {
  if (--g_deferring > 0) return;
  sigprocmask(SIG_SETMASK, &old_, nullptr);
}

void RemoveRunFilesNow() {
  SignalsDeferred held;  // a handler never sees half a slot
  for (Slot& slot : g_slots) RemoveSlot(slot);
}

unsigned long ProcessNumber() { return static_cast<unsigned long>(getpid()); }

bool OtherProcessIsRunning(unsigned long process_number) {
  if (process_number == 0 || process_number > 0x3fffffffUL) return false;  // kill() would mean a group
  const pid_t pid = static_cast<pid_t>(process_number);
  if (pid == getpid()) return false;
  return kill(pid, 0) == 0 || errno == EPERM;
}
