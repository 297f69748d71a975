/*
 * Converts text through iconv and changes the terminal on fd 0 while console input is read.
 * BeginConsoleInput saves the settings and signal actions that EndConsoleInput puts back. A
 * handled signal restores the settings first, then ends the process by its default action;
 * g_changed tells both paths whether anything needs restoring.
 */
#include "platform/terminal.h"

#include <iconv.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

void OnSignal(int sig) {
  RestoreNow();
  signal(sig, SIG_DFL);
  raise(sig);
}

std::string Convert(std::string_view in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string source(in);
  // A half-width katakana byte grows to three bytes in UTF-8, so 10 input bytes get room for 34.
  std::string out(source.size() * 3 + 4, '\0');
  char* src = source.data();
  std::size_t left = source.size();
  char* dst = out.data();
  std::size_t room = out.size();
  while (left > 0) {
    // On a bad byte iconv leaves the pointers just past what it converted, so the loop can replace
    // that byte and resume.
    if (iconv(cd, &src, &left, &dst, &room) != static_cast<std::size_t>(-1)) break;
    if (room == 0) break;
    *dst++ = '?';  // a byte that does not convert
    --room;
    ++src;
    --left;
  }
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

}  // namespace

bool LocaleIsUtf8() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    value = std::getenv(name);
    if (value && *value) break;
    // An empty variable counts as unset, so the next name decides.
    value = nullptr;
  }
  if (!value) return false;
  std::string v(value);
  for (char& c : v) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
}

bool IsUtf8Terminal(int fd) { return isatty(fd) && LocaleIsUtf8(); }

std::string SjisToUtf8(std::string_view sjis) { return Convert(sjis, "UTF-8", "CP932"); }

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
  // Set before the settings change, so a signal between the two steps still restores them.
  g_changed = 1;
  tcsetattr(0, TCSANOW, &t);
}

void EndConsoleInput() {
  if (!g_changed) return;
  RestoreNow();
  for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &g_old_actions[i], nullptr);
}
