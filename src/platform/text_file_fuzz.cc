// The line reader on any bytes: every line fits 255 bytes, holds no line end
// or Ctrl-Z, and the lines are exactly those of a plain reference splitter,
// whichever of ReadTextLine, ReadPrefixedTextLine and SkipTextLine takes each
// (the first input byte picks the sequence). A first byte whose low three bits
// are set puts the rest of the input after filler that ends near the reader's
// 64 KiB buffer, so line ends and Ctrl-Z meet a refill.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text_file.h"
#include "testsupport/fuzz_support.h"

namespace {

constexpr std::size_t kReaderBuffer = 64 * 1024;

std::string FileBytes(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || (data[0] & 7) != 7) return std::string(reinterpret_cast<const char*>(data), size);
  // Filler lines of varied length, ending up to 255 bytes before the buffer end.
  static const std::string filler = [] {
    std::string f(kReaderBuffer, 'a');
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<char>(i % 97 == 96 ? '\n' : 'a' + i % 26);
    return f;
  }();
  std::string bytes = filler.substr(0, kReaderBuffer - data[1]);
  bytes.append(reinterpret_cast<const char*>(data + 2), size - 2);
  return bytes;
}

enum class Way { kRead, kPrefixed, kLongPrefix, kSkip };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SiteRoot();
  std::string bytes = FileBytes(data, size);
  fuzz::WriteSiteFile("input.txt", bytes);
  std::vector<std::string> expected = fuzz::ReferenceLines(bytes);
  const std::string long_prefix(250, 'p');

  TextFile file;
  int err = 0;
  FUZZ_CHECK(OpenTextForReading(file, "\\input.txt", &err));
  std::uint32_t pick = size ? data[0] : 0;
  std::size_t count = 0;
  while (!TextAtEnd(file)) {
    FUZZ_CHECK(count < expected.size());
    const std::string& want = expected[count++];
    pick = pick * 1103515245u + 12345u;
    auto way = static_cast<Way>(pick >> 16 & 3);
    if (way == Way::kSkip) {
      SkipTextLine(file);
      continue;
    }
    std::string prefix = way == Way::kPrefixed ? "N" : way == Way::kLongPrefix ? long_prefix : "";
    ShortText line = way == Way::kRead ? ReadTextLine(file) : ReadPrefixedTextLine(file, prefix);
    FUZZ_CHECK(line.size() <= 255);
    for (std::size_t i = prefix.size(); i < line.size(); ++i) {
      FUZZ_CHECK(line[i] != '\r' && line[i] != '\n' && line[i] != 0x1A);
    }
    FUZZ_CHECK(line.view() == (prefix + want).substr(0, 255));
  }
  FUZZ_CHECK(count == expected.size());
  FUZZ_CHECK(TextAtEnd(file));  // the end stays the end
  FUZZ_CHECK(ReadTextLine(file).empty());
  FUZZ_CHECK(CloseText(file, &err));
  return 0;
}
