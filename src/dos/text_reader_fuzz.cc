// The line reader on any bytes: every line fits 255 bytes, holds no line end
// or Ctrl-Z, and the lines are exactly those of a plain reference splitter,
// as ReadTextLine reads them,
// and from a point on CountTextLines takes the rest, or CopyTextLinesUpToLongLine
// copies up to the first line longer than 255 bytes and line by line reading
// goes on after it (the first input byte picks the sequence). A first byte whose low three bits
// are set puts the rest of the input after filler that ends near the reader's
// 64 KiB buffer, so line ends and Ctrl-Z meet a refill.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos/text_copy.h"
#include "support/site_directory.h"
#include "support/fuzz_support.h"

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

enum class Rest { kLineByLine, kCount, kCopy };

// CopyTextLinesUpToLongLine into a file of its own, and what it wrote;
// `stopped` gets what it returned.
std::string CopyRest(TextReader& from, std::int64_t* stopped) {
  TextWriter to;
  int err = 0;
  FUZZ_CHECK(CreateTextForWriting(to, SiteRootDirectory(), "copy.txt", {}, &err));
  *stopped = CopyTextLinesUpToLongLine(from, to);
  FUZZ_CHECK(CloseText(to, &err));
  std::ifstream in(fuzz::SiteRoot() + "/copy.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SiteRoot();
  std::string bytes = FileBytes(data, size);
  fuzz::WriteSiteFile("input.txt", bytes);
  std::vector<std::string> expected = fuzz::ReferenceLines(bytes);
  const std::vector<std::string> whole = fuzz::ReferenceLines(bytes, std::string::npos);

  TextReader file;
  int err = 0;
  FUZZ_CHECK(OpenTextForReading(file, "\\input.txt", &err));
  std::uint32_t pick = size ? data[0] : 0;
  pick = pick * 1103515245u + 12345u;
  auto rest = static_cast<Rest>((pick >> 16) % 3);
  std::size_t rest_from = (pick >> 8) % (expected.size() + 1);
  std::size_t count = 0;
  while (!TextAtEnd(file)) {
    FUZZ_CHECK(count < expected.size());
    if (count == rest_from && rest == Rest::kCount) {
      FUZZ_CHECK(CountTextLines(file) == static_cast<std::int64_t>(expected.size() - count));
      count = expected.size();
      break;
    }
    if (count == rest_from && rest == Rest::kCopy) {
      std::int64_t stopped = 0;
      std::string copied = CopyRest(file, &stopped);
      std::size_t first_long = count;
      while (first_long < whole.size() && whole[first_long].size() <= 255) ++first_long;
      FUZZ_CHECK(stopped == (first_long < whole.size() ? static_cast<std::int64_t>(first_long - count) + 1 : 0));
      std::string want;
      for (; count < first_long; ++count) want += expected[count] + "\r\n";
      FUZZ_CHECK(copied == want);
      if (first_long == whole.size()) break;
      ++count;  // the long line, read and not written; the rest line by line
      continue;
    }
    const std::string& want = expected[count++];
    ShortText line = ReadTextLine(file);
    FUZZ_CHECK(line.size() <= 255);
    for (std::size_t i = 0; i < line.size(); ++i) {
      FUZZ_CHECK(line[i] != '\r' && line[i] != '\n' && line[i] != 0x1A);
    }
    FUZZ_CHECK(line.view() == want.substr(0, 255));
  }
  FUZZ_CHECK(count == expected.size());
  FUZZ_CHECK(TextAtEnd(file));  // the end stays the end
  FUZZ_CHECK(ReadTextLine(file).empty());
  FUZZ_CHECK(CloseText(file, &err));
  return 0;
}
