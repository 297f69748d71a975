// The line reader on any bytes: every line fits 255 bytes, holds no line end
// or Ctrl-Z, and the lines are exactly those of a plain reference splitter.
// A first byte whose low three bits are set puts the rest of the input after filler that ends near
// the reader's 64 KiB buffer, so line ends and Ctrl-Z meet a refill.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SiteRoot();
  std::string bytes = FileBytes(data, size);
  fuzz::WriteSiteFile("input.txt", bytes);

  TextFile file;
  int err = 0;
  FUZZ_CHECK(OpenTextForReading(file, "\\input.txt", &err));
  std::vector<std::string> lines;
  while (!TextAtEnd(file)) {
    ShortText line = ReadTextLine(file);
    FUZZ_CHECK(line.size() <= 255);
    for (std::size_t i = 0; i < line.size(); ++i) FUZZ_CHECK(line[i] != '\r' && line[i] != '\n' && line[i] != 0x1A);
    lines.push_back(line.str());
    FUZZ_CHECK(lines.size() <= bytes.size());  // no endless empty lines
  }
  FUZZ_CHECK(TextAtEnd(file));  // the end stays the end
  FUZZ_CHECK(CloseText(file, &err));

  std::vector<std::string> expected = fuzz::ReferenceLines(bytes);
  FUZZ_CHECK(lines.size() == expected.size());
  FUZZ_CHECK(lines == expected);
  return 0;
}
