// SjisToJis on the lines the queue writer passes it: a work file line of 255
// bytes at most, converted into a buffer on the stack. Three kinds of line: plain ASCII, ASCII words and
// Japanese runs mixed, and Japanese throughout.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/simd_level.h"
#include "jtext/sjis_to_jis.h"

namespace {

constexpr std::size_t kLineBytes = 255;

enum class LineKind { kAscii, kMixed, kJapanese };

// A JIS X 0208 kanji of the first level (lead bytes 88-9F), as Shift-JIS.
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

// Lines of exactly 255 bytes, all different, so the branches see real variety.
std::vector<std::string> MakeLines(LineKind kind) {
  std::mt19937 rng(19941204);
  std::vector<std::string> lines;
  for (int k = 0; k < 256; ++k) {
    std::string s = "N";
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
    lines.emplace_back(s);
  }
  return lines;
}

void BM_SjisToJis(benchmark::State& state, LineKind kind) {
  const std::vector<std::string> lines = MakeLines(kind);
  char jis[SjisToJisBufferSize(kLineBytes)];
  std::size_t i = 0;
  const bool at_level = state.range(0) >= 0;
  const auto level = static_cast<SimdLevel>(at_level ? state.range(0) : 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(at_level ? SjisToJisAt(level, lines[i], jis) : SjisToJis(lines[i], jis));
    benchmark::ClobberMemory();
    i = (i + 1) & 255;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLineBytes));
  if (at_level) state.SetLabel(SimdLevelName(level));
}

// The lines of a checkgroups body as the queue writer passes them: "N", a
// newsgroup name, a tab and a Japanese description (about 60 bytes).
void BM_SjisToJisBodyLines(benchmark::State& state) {
  std::mt19937 rng(19941204);
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  for (int k = 0; k < 256; ++k) {
    std::string s = "N";
    for (std::size_t parts = 2 + rng() % 3, p = 0; p < parts; ++p) {
      if (p) s += '.';
      AppendAsciiWord(s, rng);
    }
    s += '\t';
    for (std::size_t n = 4 + rng() % 16; n > 0; --n) {
      if (rng() % 10 == 0) s += ' ';
      AppendKanji(s, rng);
    }
    lines.emplace_back(s);
    bytes += s.size();
  }
  char jis[SjisToJisBufferSize(kLineBytes)];
  std::size_t i = 0;
  // The argument is the kernel level (base/simd_level), or -1 for SjisToJis's own.
  const bool at_level = state.range(0) >= 0;
  const auto level = static_cast<SimdLevel>(at_level ? state.range(0) : 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(at_level ? SjisToJisAt(level, lines[i], jis) : SjisToJis(lines[i], jis));
    benchmark::ClobberMemory();
    i = (i + 1) & 255;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes / 256));
  if (at_level) state.SetLabel(SimdLevelName(level));
}

// Each kernel level this processor runs, by its number.
void EveryLevel(benchmark::internal::Benchmark* b) {
  for (SimdLevel level : AvailableSimdLevels()) b->Arg(static_cast<int>(level));
}

BENCHMARK(BM_SjisToJisBodyLines)->Arg(-1);
BENCHMARK_CAPTURE(BM_SjisToJis, ascii_255, LineKind::kAscii)->Arg(-1);
BENCHMARK_CAPTURE(BM_SjisToJis, mixed_255, LineKind::kMixed)->Arg(-1);
BENCHMARK_CAPTURE(BM_SjisToJis, japanese_255, LineKind::kJapanese)->Arg(-1);
// The same at every level, for comparing the kernels in one build.
BENCHMARK(BM_SjisToJisBodyLines)->Name("BM_SjisToJisBodyLines/level")->Apply(EveryLevel);
BENCHMARK_CAPTURE(BM_SjisToJis, mixed_255_level, LineKind::kMixed)->Apply(EveryLevel);
BENCHMARK_CAPTURE(BM_SjisToJis, japanese_255_level, LineKind::kJapanese)->Apply(EveryLevel);

}  // namespace
