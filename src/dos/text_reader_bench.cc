// The line reader on a file of typical lines: newsgroup names, a tab and a
// Japanese description, CR LF, as a checkgroups body holds them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "dos/text_reader.h"

namespace {

// A floor: whole lines are added until it is reached, so the text overshoots it by less than one
// line.
constexpr std::size_t kFileBytes = 16 * 1000 * 1000;

// The fixed seed gives the same text on every run. The longest line is 4 * 8 letters, 3 dots, a
// tab, 38 kanji bytes and CR LF: 76 bytes, so none is cut at 255.
std::string TypicalLines() {
  std::mt19937 rng(19941204);
  std::string text;
  while (text.size() < kFileBytes) {
    std::size_t parts = 2 + rng() % 3;
    for (std::size_t p = 0; p < parts; ++p) {
      if (p) text += '.';
      for (std::size_t n = 2 + rng() % 7; n > 0; --n) text += static_cast<char>('a' + rng() % 26);
    }
    text += '\t';
    for (std::size_t n = 4 + rng() % 16; n > 0; --n) {  // first-level kanji
      // Draws from 0x7F up move by one, so a trail byte lies in 0x40 to 0xFC and is never 0x7F.
      auto trail = 0x40 + rng() % 0xBC;
      text += static_cast<char>(0x89 + rng() % 0x17);
      text += static_cast<char>(trail >= 0x7F ? trail + 1 : trail);
    }
    text += "\r\n";
  }
  return text;
}

// The file lies under TAVORIN_ROOT as \BENCH.TXT, read through the DOS layer.
class LineFile {
 public:
  LineFile() {
    char dir[] = "/tmp/tavorin-bench-XXXXXX";
    root_ = mkdtemp(dir);
    setenv("TAVORIN_ROOT", root_.c_str(), 1);
    std::string text = TypicalLines();
    bytes_ = text.size();
    // The temporary stream closes as this statement ends, so the text is written out before a
    // reader opens it.
    std::ofstream(root_ + "/BENCH.TXT", std::ios::binary) << text;
  }
  ~LineFile() {
    unlink((root_ + "/BENCH.TXT").c_str());
    rmdir(root_.c_str());
  }
  std::size_t bytes() const { return bytes_; }

 private:
  std::string root_;
  std::size_t bytes_ = 0;
};

void BM_ReadTextLines(benchmark::State& state) {
  // Static: made once, before the timed loop, though the library may call this function several
  // times.
  static LineFile file;
  std::size_t lines = 0;
  for (auto _ : state) {
    TextReader text;
    int err = 0;
    if (!OpenTextForReading(text, "\\BENCH.TXT", &err)) {
      state.SkipWithError("cannot open the line file");
      return;
    }
    while (!TextAtEnd(text)) {
      ShortText line = ReadTextLine(text);
      benchmark::DoNotOptimize(line);
      ++lines;
    }
    CloseText(text, &err);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes()));
  // The count runs over all iterations; kIsRate divides it by the elapsed time.
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ReadTextLines)->Unit(benchmark::kMillisecond);

}  // namespace
