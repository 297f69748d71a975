// The control bytes a line of an article may not hold: every byte below 0x20
// but the tab, and DEL (0x7F). A news server refuses a NUL in an article, a
// raw ESC would change the character set of the ISO-2022-JP text around it,
// and the others act on the reader's terminal. CR, LF and Ctrl-Z end lines
// and the text (base/line_scan), so a scan over a buffer of lines passes
// them. Shift-JIS trail bytes are 0x40 or above: a Japanese line passes.
// A plain definition and, where SSE2 is there, a kernel doing 16 bytes at a
// time; the tests hold them against each other.
#pragma once

// The first byte in [p, stop) that a line may not hold, passing the line
// ends CR, LF and Ctrl-Z too; stop when there is none.
const char* FindStrayControl(const char* p, const char* stop);
const char* FindStrayControlScalar(const char* p, const char* stop);

// Whether a line (its end excluded) may hold `b`.
inline bool IsStrayControl(unsigned char b) {
  return (b < 0x20 && b != '\t' && b != '\r' && b != '\n' && b != 0x1A) || b == 0x7F;
}
