// The line scans of every kernel level this processor runs, on any bytes from
// any starting point: the same line end, high byte, line end or control byte,
// line count and block copy as the plain definitions.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/line_scan.h"
#include "base/simd_level.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks where the scans start and whether a CR came before.
  const std::size_t start = size > 0 ? data[0] % 70 : 0;
  const bool after_cr = size > 0 && (data[0] & 0x80) != 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const char* p = bytes.data() + (start < size ? start : size);
  const char* stop = bytes.data() + size;

  const char* end = FindLineEndScalar(p, stop);
  const char* high = FindHighByteScalar(p, stop);
  LineCount plain;
  plain.after_cr = after_cr;
  const char* counted = CountLineEndsScalar(p, stop, plain);
  for (SimdLevel level : AvailableSimdLevels()) {
    const LineScanKernels& k = LineScanKernelsAt(level);
    FUZZ_CHECK(k.find_line_end(p, stop) == end);
    FUZZ_CHECK(k.find_high_byte(p, stop) == high);
    FUZZ_CHECK(k.find_line_end_or_control(p, stop) == FindLineEndOrControlScalar(p, stop));
    LineCount count;
    count.after_cr = after_cr;
    FUZZ_CHECK(k.count_line_ends(p, stop, count) == counted);
    FUZZ_CHECK(count.lines == plain.lines && count.open_line == plain.open_line && count.after_cr == plain.after_cr);
    for (std::size_t capacity : {std::size_t{0}, std::size_t{16}, std::size_t{255}}) {
      std::string out(capacity, '\0');
      std::size_t kept = 0;
      bool found = false;
      const char* q = k.copy_blocks_to_line_end(p, stop, out.data(), kept, capacity, found);
      FUZZ_CHECK(kept <= capacity && static_cast<std::size_t>(q - p) == kept);
      FUZZ_CHECK(out.compare(0, kept, p, kept) == 0);
      FUZZ_CHECK(found ? q == end : FindLineEndScalar(p, q) == q);
    }
  }
  return 0;
}
