/*
 * Runs the scans of every kernel level the processor offers over generated buffers and compares
 * the pointers they return, and for counting the LineCount they leave, with the scalar functions.
 * Buffers() uses a fixed seed, so each test and level that calls it gets the same bytes. Two tests
 * rest on something else: one tries all 256 byte values against IsStrayControl and the line ends,
 * the other holds the scalar count to totals worked by hand. The block copy is judged by what it
 * kept and where it stopped.
 */
#include "base/line_scan.h"

#include "base/control_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Buffers made mostly of line ends, with runs long enough to cross the 16- and
// 64-byte blocks, at every alignment.
std::vector<std::string> Buffers() {
  // The long entries put line ends on block edges: a CR at index 63, a CR LF pair split across 63
  // and 64, an LF at 64, and a Ctrl-Z at 130 whose following CR LF must stay uncounted.
  std::vector<std::string> out = {"", "a", "\r", "\n", "\r\n", "\x1A", "abc\x1A\r\n", std::string(64, 'x'),
                                  std::string(63, 'x') + "\r", std::string(63, 'x') + "\r\n" + std::string(70, 'y'),
                                  std::string(64, 'x') + "\n", std::string(130, 'x') + "\x1A" + "\r\n"};
  std::mt19937 rng(20261220);
  // 0x8D is CR with the high bit set, which a scan must not take for a CR. The braces add no
  // terminating NUL, so sizeof is exactly the nine choices.
  const char alphabet[] = {'a', 'a', 'a', 'a', '\r', '\n', '\x1A', '\x8D', '\x0A'};
  for (int round = 0; round < 3000; ++round) {
    std::string s(rng() % 300, 'a');
    int density = 1 + static_cast<int>(rng() % 60);  // one line end per `density` bytes, about
    for (char& c : s) {
      c = rng() % static_cast<unsigned>(density) ? 'a' : alphabet[rng() % sizeof alphabet];
      if (c == '\x1A' && rng() % 4) c = '\r';  // a Ctrl-Z stops the count: keep it rarer
    }
    out.push_back(s);
  }
  return out;
}

// Each kernel level this processor runs, named in the failure's trace.
#define FOR_EACH_KERNEL(k)                                          \
  for (SimdLevel level_ : AvailableSimdLevels())                    \
    if (const LineScanKernels& k = LineScanKernelsAt(level_); true) \
      if (SCOPED_TRACE(SimdLevelName(level_)); true)

}  // namespace

TEST(LineScan, TheKernelFindsTheSameLineEndAsTheDefinition) {
  // The macro ends in an open if, so the statement after it is the body run for each level.
  FOR_EACH_KERNEL(k)
  for (const std::string& s : Buffers()) {
    // A start equal to the size gives an empty range, where the scan must return stop.
    for (std::size_t start = 0; start <= s.size() && start < 20; ++start) {
      const char* p = s.data() + start;
      const char* stop = s.data() + s.size();
      // Both sides are const char*, so the addresses are compared, not the text.
      ASSERT_EQ(k.find_line_end(p, stop), FindLineEndScalar(p, stop)) << ::testing::PrintToString(s) << " @" << start;
    }
  }
}

TEST(LineScan, TheKernelFindsTheSameLineEndOrControlByteAsTheDefinition) {
  std::vector<std::string> buffers = Buffers();
  std::mt19937 rng(20270104);
  // Tab, space and 0x8D are near misses that must not stop the scan; space is one above the
  // control byte 0x1F.
  const char controls[] = {'\0', '\x1B', '\t', '\x7F', '\x1F', ' ', '\x8D', '\r', '\n', '\x1A', '\x0C'};
  for (int round = 0; round < 3000; ++round) {
    std::string s(rng() % 300, 'a');
    const auto density = static_cast<unsigned>(1 + rng() % 80);
    for (char& c : s) c = rng() % density ? 'a' : controls[rng() % sizeof controls];
    buffers.push_back(s);
  }
  FOR_EACH_KERNEL(k)
  for (const std::string& s : buffers) {
    for (std::size_t start = 0; start <= s.size() && start < 20; ++start) {
      const char* p = s.data() + start;
      const char* stop = s.data() + s.size();
      ASSERT_EQ(k.find_line_end_or_control(p, stop), FindLineEndOrControlScalar(p, stop))
          << ::testing::PrintToString(s) << " @" << start;
    }
  }
}

// The scan stops at a line end and at every byte a line may not hold
// (base/control_bytes), and at nothing else.
TEST(LineScan, TheLineEndOrControlScanStopsAtLineEndsAndControlBytesOnly) {
  for (int b = 0; b < 256; ++b) {
    // Index 70 of 72 bytes lies past the last whole block of 16, 32 or 64, so the byte is met in
    // the remainder.
    const std::string s = std::string(70, 'a') + static_cast<char>(b) + "a";
    const bool line_end = b == '\r' || b == '\n' || b == kCtrlZ;
    FOR_EACH_KERNEL(k) {
      EXPECT_EQ(k.find_line_end_or_control(s.data(), s.data() + s.size()) == s.data() + 70,
                line_end || IsStrayControl(static_cast<unsigned char>(b)))
          << b;
    }
  }
}

TEST(LineScan, TheKernelFindsAHighByteExactlyWhenTheDefinitionDoes) {
  std::vector<std::string> buffers = Buffers();
  for (std::size_t at : {0u, 1u, 15u, 16u, 17u, 31u, 63u, 64u, 100u}) {
    std::string s(101, 'a');
    s[at] = '\x80';
    buffers.push_back(s);
  }
  // One high byte, or two, at every place of a short line: the last block
  // read overlaps the one before it.
  for (std::size_t size : {15u, 16u, 17u, 31u, 33u, 47u}) {
    for (std::size_t at = 0; at < size; ++at) {
      std::string s(size, 'a');
      s[at] = '\xE3';
      buffers.push_back(s);
      // With two high bytes the first must still win. Near the end the second does not fit, and
      // the same string is simply added again.
      if (at + 3 < size) s[at + 3] = '\x82';
      buffers.push_back(s);
    }
  }
  FOR_EACH_KERNEL(k)
  for (const std::string& s : buffers) {
    for (std::size_t start = 0; start <= s.size() && start < 20; ++start) {
      for (std::size_t cut : {0u, 1u, 17u}) {
        // Keeps stop from falling before p: with 5 bytes and start 4, a cut of 1 leaves an empty
        // range and 17 is skipped.
        if (cut > s.size() - start) continue;
        const char* p = s.data() + start;
        // With a cut, real bytes follow stop, and a high byte among them must not be reported.
        const char* stop = s.data() + s.size() - cut;
        ASSERT_EQ(k.find_high_byte(p, stop), FindHighByteScalar(p, stop)) << ::testing::PrintToString(s) << " @" << start;
      }
    }
  }
}

TEST(LineScan, TheKernelCountsTheSameLinesAsTheDefinition) {
  FOR_EACH_KERNEL(k)
  for (const std::string& s : Buffers()) {
    for (bool after_cr : {false, true}) {
      for (bool open_line : {false, true}) {
        // Starting from 5 lines shows that a kernel adds to the count it is given. The
        // initializers follow the field order: lines, open_line, after_cr.
        LineCount fast{5, open_line, after_cr}, plain{5, open_line, after_cr};
        const char* stop = s.data() + s.size();
        const char* e_fast = k.count_line_ends(s.data(), stop, fast);
        const char* e_plain = CountLineEndsScalar(s.data(), stop, plain);
        ASSERT_EQ(e_fast, e_plain) << ::testing::PrintToString(s);
        ASSERT_EQ(fast.lines, plain.lines) << ::testing::PrintToString(s) << after_cr << open_line;
        ASSERT_EQ(fast.open_line, plain.open_line) << ::testing::PrintToString(s) << after_cr << open_line;
        ASSERT_EQ(fast.after_cr, plain.after_cr) << ::testing::PrintToString(s) << after_cr << open_line;
      }
    }
  }
}

TEST(LineScan, TheDefinitionCountsEveryLineEndOnce) {
  struct Case { const char* bytes; bool after_cr; std::int64_t total; std::size_t stopped_at; };
  // In the first case CR LF, CR and LF end three lines and the final "d" is a fourth, open one.
  // The Ctrl-Z literal is split because "\x1Acd" would read c and d as more hex digits.
  for (const Case& c : {Case{"a\r\nb\rc\nd", false, 4, 8}, {"\n", true, 0, 1}, {"\n\n", true, 1, 2},
                        {"\r\r\n\n", false, 3, 4}, {"ab\x1A" "cd\r\n", false, 1, 2}, {"", false, 0, 0}}) {
    std::string s(c.bytes);
    LineCount count;
    count.after_cr = c.after_cr;
    const char* e = CountLineEndsScalar(s.data(), s.data() + s.size(), count);
    EXPECT_EQ(count.total(), c.total) << ::testing::PrintToString(s);
    EXPECT_EQ(static_cast<std::size_t>(e - s.data()), c.stopped_at) << ::testing::PrintToString(s);
  }
}

TEST(LineScan, TheBlockCopyKeepsExactlyTheBytesBeforeTheLineEnd) {
  FOR_EACH_KERNEL(k)
  for (const std::string& s : Buffers()) {
    // A capacity of 16 has room for one 16-byte block and no wider one; 0 has room for none, so
    // kept must stay 0.
    for (std::size_t capacity : {std::size_t{255}, std::size_t{16}, std::size_t{0}}) {
      std::string out(capacity + 64, '\0');
      std::size_t kept = 0;
      bool found = false;
      const char* stop = s.data() + s.size();
      const char* q = k.copy_blocks_to_line_end(s.data(), stop, out.data(), kept, capacity, found);
      ASSERT_LE(kept, capacity);
      ASSERT_EQ(static_cast<std::size_t>(q - s.data()), kept);  // stopped where it kept to
      ASSERT_EQ(out.substr(0, kept), s.substr(0, kept));
      // A kernel may stop without finding the line end, even at once, as the scalar definition
      // does, so found is not required to be set.
      if (found) {
        ASSERT_EQ(q, FindLineEndScalar(s.data(), stop));
      } else {
        ASSERT_EQ(FindLineEndScalar(s.data(), q), q);  // no line end among the bytes copied
      }
    }
  }
}
