/*
 * Checks the stray-control test and the two scans in three ways. Each of the 256 byte values is
 * placed in filler text, a Japanese sample must pass whole, and random buffers must give the same
 * pointer from both scans.
 */
#include "base/control_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

TEST(ControlBytes, EachByteIsStrayOrNot) {
  for (int b = 0; b < 256; ++b) {
    const bool stray = (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D && b != 0x1A) || b == 0x7F;
    EXPECT_EQ(IsStrayControl(static_cast<unsigned char>(b)), stray) << b;
    // Alone, and at every place of buffers around the kernel's block sizes.
    for (std::size_t size : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 130u}) {
      // A buffer of 17 is tried at 0, 8 and 16; with SSE2, place 16 is reached only by the last
      // block, which overlaps the first.
      for (std::size_t at : {std::size_t{0}, size / 2, size - 1}) {
        std::string s(size, 'a');
        s[at] = static_cast<char>(b);
        const char* found = FindStrayControl(s.data(), s.data() + s.size());
        EXPECT_EQ(found - s.data(), stray ? static_cast<std::ptrdiff_t>(at) : static_cast<std::ptrdiff_t>(size))
            << "byte " << b << " at " << at << " of " << size;
      }
    }
  }
}

TEST(ControlBytes, ShiftJisTextAndLineEndsPass) {
  // 日本語 and half-width katakana, tab, CR LF, LF, Ctrl-Z.
  const std::string text = "\x93\xfa\x96{\x8c\xea\t\xb1\xb2\r\nfj.comp\t\x8b@\x8a\x42\n\x1a";
  EXPECT_EQ(FindStrayControl(text.data(), text.data() + text.size()), text.data() + text.size());
}

TEST(ControlBytes, KernelAgreesWithPlainDefinition) {
  // The fixed seed gives the same buffers on each run, so a failure can be repeated.
  std::mt19937 random(28);
  const char alphabet[] = {'a', ' ', '\t', '\r', '\n', 0x1A, 0x00, 0x1B, 0x0C, 0x7F, '\x80', '\xff', '\x1f', ' '};
  for (int round = 0; round < 2000; ++round) {
    std::string s(random() % 200, 'x');
    for (char& c : s) c = random() % 8 ? 'a' : alphabet[random() % sizeof alphabet];
    // Starts of 0, 7 and 14 vary the alignment and the number of bytes left after whole blocks.
    for (std::size_t from = 0; from < s.size() && from < 20; from += 7) {
      EXPECT_EQ(FindStrayControl(s.data() + from, s.data() + s.size()),
                FindStrayControlScalar(s.data() + from, s.data() + s.size()));
    }
  }
}
