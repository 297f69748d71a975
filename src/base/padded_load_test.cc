#include "base/padded_load.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>

// Every length, each byte distinct, from a buffer of exactly that length (so
// that a read past it is caught under AddressSanitizer): the block equals
// the bytes copied into zeros.
TEST(PaddedLoad, EveryLengthGivesTheBytesFollowedByZeros) {
  static_assert(std::endian::native == std::endian::little);
  for (std::size_t k = 1; k < 16; ++k) {
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[k]);
    for (std::size_t i = 0; i < k; ++i) bytes[i] = static_cast<unsigned char>(0xA0 + i * 7);
    unsigned char expected[16] = {};
    std::memcpy(expected, bytes.get(), k);
    const PaddedBlock block = LoadPadded16(bytes.get(), k);
    unsigned char got[16];
    std::memcpy(got, &block.low, 8);
    std::memcpy(got + 8, &block.high, 8);
    EXPECT_EQ(std::memcmp(got, expected, 16), 0) << k;
  }
}
