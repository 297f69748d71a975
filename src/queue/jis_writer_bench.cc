// WholeJisLine on the lines the queue writer converts: "N" and a work file
// line of 255 bytes, converted whole (nothing is cut). Three kinds of line:
// plain ASCII, ASCII words and Japanese runs mixed, and Japanese throughout;
// their conversions are longer than 255 bytes but for the ASCII one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/short_text.h"
#include "queue/jis_writer.h"

namespace {

constexpr std::size_t kLineBytes = 255;

enum class LineKind { kAscii, kMixed, kJapanese };

void AppendKanji(std::string& s, std::mt19937& rng) {
  auto lead = 0x89 + rng() % 0x17;
  auto trail = 0x40 + rng() % 0xBC;
  if (trail >= 0x7F) ++trail;
  s += static_cast<char>(lead);
  s += static_cast<char>(trail);
}

void AppendAsciiWord(std::string& s, std::mt19937& rng) {
  std::size_t n = 2 + rng() % 9;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + rng() % 26);
}

std::vector<ShortText> MakeLines(LineKind kind) {
  std::mt19937 rng(19941204);
  std::vector<ShortText> lines;
  for (int k = 0; k < 256; ++k) {
    std::string s;
    while (s.size() < kLineBytes) {
      switch (kind) {
        case LineKind::kAscii:
          AppendAsciiWord(s, rng);
          s += rng() % 4 ? ' ' : '.';
          break;
        case LineKind::kMixed:
          AppendAsciiWord(s, rng);
          s += rng() % 2 ? ' ' : '\t';
          for (std::size_t n = 2 + rng() % 8; n > 0 && s.size() + 2 <= kLineBytes; --n) AppendKanji(s, rng);
          break;
        case LineKind::kJapanese:
          if (s.size() + 2 <= kLineBytes) AppendKanji(s, rng);
          else s += '.';
          break;
      }
    }
    s.resize(kLineBytes);
    lines.push_back(ShortText::Truncating(s));
  }
  return lines;
}

void BM_WholeJisLine(benchmark::State& state, LineKind kind) {
  const std::vector<ShortText> lines = MakeLines(kind);
  std::size_t i = 0;
  for (auto _ : state) {
    std::string line = WholeJisLine("N", lines[i]);
    benchmark::DoNotOptimize(line);
    i = (i + 1) & 255;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLineBytes));
}

BENCHMARK_CAPTURE(BM_WholeJisLine, ascii_255, LineKind::kAscii);
BENCHMARK_CAPTURE(BM_WholeJisLine, mixed_255, LineKind::kMixed);
BENCHMARK_CAPTURE(BM_WholeJisLine, japanese_255, LineKind::kJapanese);

}  // namespace
