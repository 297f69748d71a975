// EncodeHeaderText on the two header lines the composer encodes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "jtext/header_encoder.h"

namespace {

// Times the encoder alone: the views and the output buffer are made once before the loop, and
// every iteration overwrites the same buffer.
void BM_EncodeHeaderText(benchmark::State& state, const char* header) {
  const std::string_view line(header);
  const std::string_view charset(kMimeCharset);
  // The encoder is given no capacity, so the worst case is reserved: 39 header bytes take 39 * (27
  // + 11) = 1482.
  std::string encoded(EncodeHeaderTextBufferSize(line.size(), charset.size()), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(EncodeHeaderText(line, charset, encoded.data()));
    // DoNotOptimize covers just the returned length; this makes the bytes written count as used.
    benchmark::ClobberMemory();
  }
  // Counts header bytes read, not the longer encoded output.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

BENCHMARK_CAPTURE(BM_EncodeHeaderText, organization,
                  "Organization: \x83^\x83\x94\x83H\x83\x8a\x83\x93\x8e\xc0\x8c\xb1\x83l\x83" "b\x83g\x81@\x93\x8c\x8b\x9e\x8ex\x95\x94");  // Organization: タヴォリン実験ネット　東京支部
BENCHMARK_CAPTURE(BM_EncodeHeaderText, from,
                  "From: guest@gw.example.jp (\x8eR\x93" "c \x91\xbe\x98Y)");  // From: guest@gw.example.jp (山田 太郎)
// No byte reaches 0x80, so no run starts and the output equals the input.
BENCHMARK_CAPTURE(BM_EncodeHeaderText, ascii_only, "From: guest@gw.example.jp (Taro Yamada)");

}  // namespace
