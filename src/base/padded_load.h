// The last bytes of a buffer read as one 16-byte block, without reading past
// it and without a copy through memory (a load right after the copy would
// wait for its stores to land): the block is built in registers from loads
// that overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The k bytes at p (0 < k < 16) followed by zero bytes, as the two 64-bit
// words a little-endian load of that 16-byte block gives.
struct PaddedBlock {
  std::uint64_t low = 0, high = 0;
};

inline PaddedBlock LoadPadded16(const unsigned char* p, std::size_t k) {
  PaddedBlock block;
  if (k >= 8) {
    std::memcpy(&block.low, p, 8);
    if (k > 8) {
      std::memcpy(&block.high, p + k - 8, 8);
      block.high >>= 8 * (16 - k);
    }
  } else if (k >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + k - 4, 4);
    block.low = first | std::uint64_t{last} << (8 * (k - 4));
  } else if (k >= 2) {
    std::uint16_t first;
    std::memcpy(&first, p, 2);
    block.low = first | std::uint64_t{p[k - 1]} << (8 * (k - 1));
  } else {
    block.low = p[0];
  }
  return block;
}
