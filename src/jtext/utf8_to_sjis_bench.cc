// ConvertUtf8Line on body lines written in UTF-8, next to iconv doing the
// same conversion at run time with one descriptor kept open: the measure
// behind converting with a table of our own. Also the cost of refusing a
// Shift-JIS line, which every such line pays in a UTF-8 locale.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "jtext/utf8_to_sjis.h"

namespace {

enum class LineKind { kJapanese, kMixed, kAscii };

// A JIS X 0208 kanji of the first level, as Shift-JIS.
void AppendKanji(std::string& s, std::mt19937& rng) {
  auto lead = 0x89 + rng() % 0x17;
  auto trail = 0x40 + rng() % 0xBC;
  if (trail >= 0x7F) ++trail;
  s += static_cast<char>(lead);
  s += static_cast<char>(trail);
}

std::string Iconv(iconv_t cd, const std::string& in) {
  std::string source = in, out(in.size() * 2 + 8, '\0');
  char* src = source.data();
  char* dst = out.data();
  std::size_t src_left = source.size(), dst_left = out.size();
  iconv(cd, &src, &src_left, &dst, &dst_left);
  out.resize(out.size() - dst_left);
  return out;
}

// 256 different lines of about 200 bytes, in Shift-JIS.
std::vector<std::string> SjisLines(LineKind kind) {
  std::mt19937 rng(19941204);
  std::vector<std::string> lines;
  for (int k = 0; k < 256; ++k) {
    std::string s;
    while (s.size() < 130) {
      if (kind != LineKind::kJapanese) {
        for (std::size_t n = 2 + rng() % 9; n > 0; --n) s += static_cast<char>('a' + rng() % 26);
        s += ' ';
      }
      if (kind != LineKind::kAscii) {
        for (std::size_t n = 2 + rng() % 8; n > 0; --n) AppendKanji(s, rng);
      }
    }
    lines.push_back(s);
  }
  return lines;
}

std::vector<std::string> Utf8Lines(LineKind kind) {
  iconv_t cd = iconv_open("UTF-8", "SHIFT_JIS");
  std::vector<std::string> lines;
  for (const std::string& s : SjisLines(kind)) lines.push_back(Iconv(cd, s));
  iconv_close(cd);
  return lines;
}

std::int64_t TotalBytes(const std::vector<std::string>& lines) {
  std::int64_t n = 0;
  for (const std::string& l : lines) n += static_cast<std::int64_t>(l.size());
  return n;
}

void BM_ConvertUtf8Line(benchmark::State& state, LineKind kind) {
  const std::vector<std::string> lines = Utf8Lines(kind);
  std::string out;
  std::vector<char32_t> missing;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ConvertUtf8Line(lines[i], out, missing));
    benchmark::DoNotOptimize(out.data());
    i = (i + 1) & 255;
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes(lines) / 256);
}

void BM_IconvUtf8ToCp932(benchmark::State& state, LineKind kind) {
  const std::vector<std::string> lines = Utf8Lines(kind);
  iconv_t cd = iconv_open("CP932", "UTF-8");
  std::size_t i = 0;
  for (auto _ : state) {
    std::string out = Iconv(cd, lines[i]);
    benchmark::DoNotOptimize(out.data());
    i = (i + 1) & 255;
  }
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * TotalBytes(lines) / 256);
}

// A Shift-JIS line met in a UTF-8 locale: found not to be UTF-8.
void BM_ConvertUtf8LineRefusesShiftJis(benchmark::State& state) {
  const std::vector<std::string> lines = SjisLines(LineKind::kMixed);
  std::string out;
  std::vector<char32_t> missing;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ConvertUtf8Line(lines[i], out, missing));
    i = (i + 1) & 255;
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes(lines) / 256);
}

BENCHMARK_CAPTURE(BM_ConvertUtf8Line, japanese, LineKind::kJapanese);
BENCHMARK_CAPTURE(BM_ConvertUtf8Line, mixed, LineKind::kMixed);
BENCHMARK_CAPTURE(BM_ConvertUtf8Line, ascii, LineKind::kAscii);
BENCHMARK_CAPTURE(BM_IconvUtf8ToCp932, japanese, LineKind::kJapanese);
BENCHMARK_CAPTURE(BM_IconvUtf8ToCp932, mixed, LineKind::kMixed);
BENCHMARK(BM_ConvertUtf8LineRefusesShiftJis);

}  // namespace
