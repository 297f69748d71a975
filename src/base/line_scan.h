// Line ends in a buffer of bytes: CR, LF, and Ctrl-Z, which ends the text.
// Scanning for them is most of the cost of reading a large body, so each scan
// has its definition in plain C++ (the *Scalar functions) and, on x86-64,
// kernels that do the same 16 (SSE2), 32 (AVX2) or 64 (AVX-512) bytes at a
// time. The plain names give the widest one the processor runs, chosen once
// (base/simd_level); the tests hold each against the definition.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/simd_level.h"

inline constexpr char kCtrlZ = 0x1A;

struct LineCount;

// The kernels of one level; the plain scalar definitions at kScalar (and in a
// build without the x86-64 kernels, at every level). The plain names below
// call the chosen level's through one pointer.
struct LineScanKernels {
  const char* (*find_line_end)(const char* p, const char* stop);
  const char* (*find_high_byte)(const char* p, const char* stop);
  const char* (*copy_blocks_to_line_end)(const char* q, const char* stop, char* out, std::size_t& kept,
                                         std::size_t capacity, bool& found);
  const char* (*count_line_ends)(const char* p, const char* stop, LineCount& count);
  const char* (*find_line_end_or_control)(const char* p, const char* stop);
};
const LineScanKernels& LineScanKernelsAt(SimdLevel level);

namespace line_scan_internal {
// The level chosen (base/simd_level), or until the first call a table whose
// entries choose it, set it here and go on: no test of a guard on each call.
extern std::atomic<const LineScanKernels*> chosen;
inline const LineScanKernels& Chosen() { return *chosen.load(std::memory_order_relaxed); }
}  // namespace line_scan_internal

// The first CR, LF or Ctrl-Z in [p, stop), or stop.
inline const char* FindLineEnd(const char* p, const char* stop) {
  return line_scan_internal::Chosen().find_line_end(p, stop);
}
const char* FindLineEndScalar(const char* p, const char* stop);

// The first CR, LF or Ctrl-Z in [p, stop), or the first byte before it that
// no line may hold (a control byte but the tab, or DEL: base/control_bytes),
// or stop: the line end and the line's check in one scan.
inline const char* FindLineEndOrControl(const char* p, const char* stop) {
  return line_scan_internal::Chosen().find_line_end_or_control(p, stop);
}
const char* FindLineEndOrControlScalar(const char* p, const char* stop);

// The first byte of 0x80 or above in [p, stop), or stop.
inline const char* FindHighByte(const char* p, const char* stop) {
  return line_scan_internal::Chosen().find_high_byte(p, stop);
}
const char* FindHighByteScalar(const char* p, const char* stop);

// Copies from q to out + kept in whole blocks while they fit `capacity`,
// scanning each block: the bytes copied past a line end lie beyond the line's
// size. Returns the line end with `found` set, or where the blocks stopped
// (the caller scans on from there). The plain definition copies nothing.
inline const char* CopyBlocksToLineEnd(const char* q, const char* stop, char* out, std::size_t& kept,
                                       std::size_t capacity, bool& found) {
  return line_scan_internal::Chosen().copy_blocks_to_line_end(q, stop, out, kept, capacity, found);
}

// A count of lines across buffers: every CR ends a line, and every LF that
// does not follow a CR; bytes after the last line end make one more line.
struct LineCount {
  std::int64_t lines = 0;
  bool open_line = false;  // bytes of a line that has not ended yet
  bool after_cr = false;   // the last byte was a CR: an LF next belongs to it
  std::int64_t total() const { return lines + (open_line ? 1 : 0); }
};

// Counts [p, stop) into `count`. Returns the first Ctrl-Z (the bytes before it
// are counted), or stop.
inline const char* CountLineEnds(const char* p, const char* stop, LineCount& count) {
  return line_scan_internal::Chosen().count_line_ends(p, stop, count);
}
const char* CountLineEndsScalar(const char* p, const char* stop, LineCount& count);
