#include "dos/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/ascii_case.h"
#include "os/charset_converter.h"
#include "dos/process_end.h"

namespace {

termios g_saved{};
volatile sig_atomic_t g_changed = 0;
constexpr unsigned char kCtrlZ = 0x1A;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_old_actions[4];

void RestoreNow() {
  if (g_changed) {
    tcsetattr(0, TCSANOW, &g_saved);
    g_changed = 0;
  }
}

// The action in force before the console read (the removal of the run's own
// files, or the default) then ends the process.
void OnSignal(int sig) {
  RestoreNow();
  for (int i = 0; i < 4; ++i) {
    if (kSignals[i] == sig) sigaction(sig, &g_old_actions[i], nullptr);
  }
  raise(sig);
}

}  // namespace

bool LocaleIsUtf8() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    value = std::getenv(name);
    if (value && *value) break;
    value = nullptr;
  }
  if (!value) return false;
  std::string v(value);
  for (char& c : v) c = AsciiLower(c);
  return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

bool IsUtf8Terminal(int fd) { return IsTerminal(fd) && LocaleIsUtf8(); }

std::string SjisToUtf8(std::string_view sjis) { return ConvertText(sjis, Charset::kShiftJis, Charset::kUtf8).text; }

void BeginConsoleInput() {
  if (g_changed || !isatty(0) || tcgetattr(0, &g_saved) != 0) return;
  termios t = g_saved;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
  t.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
  // Ctrl-Z ends the line at once and reaches the tool as the byte that ends its text.
  t.c_cc[VEOL] = kCtrlZ;
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &action, &g_old_actions[i]);
  g_changed = 1;
  SetRestoreInputHook(EndConsoleInput);
  tcsetattr(0, TCSANOW, &t);
}

void EndConsoleInput() {
  if (!g_changed) return;
  RestoreNow();
  for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &g_old_actions[i], nullptr);
}
