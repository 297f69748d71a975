// Ctrl-Z (0x1A), the old end-of-file mark, in text that comes from a file or
// a pipe: it ends the text only where nothing but line ends (CR, LF) and
// further Ctrl-Z bytes follow it. Text after it is no end: it is refused, so
// nothing the operator wrote is dropped without a word.
#pragma once

// The first byte in [p, stop) that may not follow an end mark, or stop when
// every byte there may.
const char* FindTextAfterEndMark(const char* p, const char* stop);
