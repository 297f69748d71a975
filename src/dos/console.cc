#include "dos/console.h"

#include <string>

#include "os/directory.h"
#include "dos/io_failure.h"
#include "dos/process_end.h"
#include "dos/terminal.h"

namespace {

std::string g_pending;
bool g_failed = false;  // output is lost for the rest of the run
int g_utf8_terminal = -1;  // decided at the first line: -1 not yet, 0 no, 1 yes
bool g_utf8_site = false;   // SetUtf8Console

bool ConsoleIsUtf8() {
  if (g_utf8_terminal < 0) g_utf8_terminal = IsUtf8Terminal(1) ? 1 : 0;
  return g_utf8_terminal == 1 || g_utf8_site;
}

// A UTF-8 terminal (or a UTF-8 site's console) shows the Shift-JIS lines
// converted, ending in LF only (a terminal adds its own CR); otherwise files
// and pipes get the bytes as they are.
std::string ForTheConsole(std::string bytes) {
  if (!ConsoleIsUtf8()) return bytes;
  std::string shown = SjisToUtf8(bytes);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') continue;
    shown[kept++] = shown[i];
  }
  shown.resize(kept);
  return shown;
}

// Returns 0 or the errno of the failed write.
int WriteOut(std::string_view bytes) {
  int err = 0;
  return WriteAll(1, bytes, &err) ? 0 : err;
}

// Output held here must still go out when the process ends.
void Hold(std::string_view text) {
  static const bool registered = [] {
    SetOutputHooks(ConsoleFlushAtEnd, ConsoleDiscard, ConsoleClearFailure);
    return true;
  }();
  (void)registered;
  g_pending.append(text);
}

}  // namespace

void ConsoleWrite(std::string_view text) { Hold(text); }

void ConsoleEndLine() {
  Hold("\r\n");
  ConsoleFlush();
}

void SetUtf8Console(bool on) { g_utf8_site = on; }

void ConsoleTextLine(std::string_view sjis) {
  if (!ConsoleIsUtf8() && LocaleIsUtf8()) {
    Hold(SjisToUtf8(sjis));
  } else {
    Hold(sjis);
  }
  ConsoleEndLine();
}

void ConsoleFlush() {
  if (g_pending.empty()) return;
  std::string bytes;
  bytes.swap(g_pending);
  if (g_failed) return;
  if (int err = WriteOut(ForTheConsole(std::move(bytes)))) {
    g_failed = true;
    FailIo(IoOperation::kWrite, err, "");
  }
}

int ConsoleLineOrErrno(std::string_view first, std::string_view second) {
  Hold(first);
  Hold(second);
  Hold("\r\n");
  std::string bytes;
  bytes.swap(g_pending);
  if (g_failed) return 0;
  int err = WriteOut(ForTheConsole(std::move(bytes)));
  if (err) g_failed = true;
  return err;
}

void ConsoleClearFailure() { g_failed = false; }

void ConsoleFlushAtEnd() {
  if (!g_failed && !g_pending.empty()) WriteOut(ForTheConsole(g_pending));
  g_pending.clear();
}

void ConsoleDiscard() { g_pending.clear(); }
