#include "queue/jis_writer.h"

#include <string>

namespace {

// Lines up to this size are converted on the stack.
constexpr std::size_t kStackLine = 256;

}  // namespace

std::size_t WriteWholeJisLine(TextWriter& file, std::string_view ascii_prefix, std::string_view line,
                              JisSubstitutions* substituted) {
  // Converted in place, in the file's buffer: room for the prefix, the
  // conversion at its longest and the CR LF.
  char* at = ReserveText(file, ascii_prefix.size() + SjisToJisBufferSize(line.size()) + 2);
  std::size_t size = 0;
  for (char c : ascii_prefix) at[size++] = c;  // a byte or two: no call for them
  size += SjisToJis(line, at + size, substituted);
  at[size] = '\r';
  at[size + 1] = '\n';
  CommitText(file, size + 2);
  return size;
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
