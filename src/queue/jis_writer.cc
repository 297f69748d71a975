#include "queue/jis_writer.h"

#include <string>

namespace {

// Lines up to this size are converted on the stack.
constexpr std::size_t kStackLine = 256;

}  // namespace

void WriteWholeJisLine(TextWriter& file, std::string_view ascii_prefix, std::string_view line,
                       JisSubstitutions* substituted) {
  if (line.size() <= kStackLine) {
    char jis[SjisToJisBufferSize(kStackLine)];
    const std::size_t size = SjisToJis(line, jis, substituted);
    WriteTextLine(file, ascii_prefix, std::string_view(jis, size));
    return;
  }
  WriteTextLine(file, ascii_prefix, SjisToJisText(line, substituted));
}

std::string WholeJisLine(std::string_view ascii_prefix, std::string_view line, JisSubstitutions* substituted) {
  if (line.size() <= kStackLine) {
    char jis[SjisToJisBufferSize(kStackLine)];
    const std::size_t size = SjisToJis(line, jis, substituted);
    std::string whole;
    whole.reserve(ascii_prefix.size() + size);
    whole.append(ascii_prefix).append(jis, size);
    return whole;
  }
  std::string whole(ascii_prefix);
  AppendSjisToJis(whole, line, substituted);
  return whole;
}
