#include "dos/text_copy.h"

#include <cstddef>
#include <string_view>

#include "base/control_bytes.h"
#include "base/line_scan.h"
#include "base/short_text.h"

namespace {

// Lines held whole that end in CR LF and fit 255 bytes go as they stand,
// many at once, unless the reader has a converter and they hold a byte of
// 0x80 or above that it takes.
// A converted line seldom grows (no UTF-8 character has a longer Shift-JIS
// form), but a converter may lengthen it (a stray byte written as a pair):
// such a line counts as longer than 255 bytes. With `stop_at_long`, stops
// before the first line longer than 255 bytes, converted, and returns its
// number (1 for the first line read here); 0 when every line was copied.
// With `check`, stops the same way before the first line it refuses. With
// `control_byte`, stops the same way before the first line that holds a
// stray control byte (base/control_bytes), looked for in the lines as read,
// and sets *control_byte to it (-1 when the copy stopped otherwise).
std::int64_t CopyLines(TextReader& from, TextWriter& to, bool stop_at_long, std::int64_t* copied = nullptr,
                       const LineCheck* check = nullptr, int* control_byte = nullptr) {
  auto refused = [check](std::string_view line) { return check && !check->accepts(line, check->context); };
  if (control_byte) *control_byte = -1;
  // A line's stray control byte, if any: the line is not written.
  auto stray_in = [control_byte](const char* p, const char* e) {
    if (!control_byte) return false;
    const char* found = FindStrayControl(p, e);
    if (found == e) return false;
    *control_byte = static_cast<unsigned char>(*found);
    return true;
  };
  std::int64_t number = 0;
  while (!TextAtEnd(from)) {
    const char* start = from.buffer.get() + from.begin;
    const char* stop = from.buffer.get() + from.end;
    const char* p = start;
    bool progressed = false;
    for (;;) {
      // With the check for stray control bytes, one scan finds the line end
      // or a byte the line may not hold, which stops the bulk copy: the line
      // goes by ReadTextLine, which refuses it.
      const char* e = control_byte ? FindLineEndOrControl(p, stop) : FindLineEnd(p, stop);
      if (e - p > static_cast<std::ptrdiff_t>(ShortText::kCapacity) || stop - e < 2 || e[0] != '\r' ||
          e[1] != '\n') {
        break;
      }
      if (from.convert) ++from.line_number;
      ++number;
      if (ConverterTakes(from, p, e) &&
          from.convert(std::string_view(p, static_cast<std::size_t>(e - p)), from, from.converted)) {
        WriteText(to, std::string_view(start, static_cast<std::size_t>(p - start)));
        if ((stop_at_long && from.converted.size() > ShortText::kCapacity) || refused(from.converted)) {
          from.begin = static_cast<std::size_t>(e + 2 - from.buffer.get());
          if (copied) *copied = number - 1;
          return number;
        }
        // Cut as a ShortText is, without the copy into one.
        WriteTextLine(to, std::string_view(from.converted).substr(0, ShortText::kCapacity));
        start = e + 2;
      } else if (refused(std::string_view(p, static_cast<std::size_t>(e - p)))) {
        WriteText(to, std::string_view(start, static_cast<std::size_t>(p - start)));
        from.begin = static_cast<std::size_t>(e + 2 - from.buffer.get());
        if (copied) *copied = number - 1;
        return number;
      }
      p = e + 2;
      progressed = true;
    }
    if (progressed) {
      WriteText(to, std::string_view(start, static_cast<std::size_t>(p - start)));
      from.begin = static_cast<std::size_t>(p - from.buffer.get());
      continue;
    }
    bool longer = false;
    ShortText line = ReadTextLine(from, &longer);
    ++number;
    if ((longer && stop_at_long) || stray_in(line.view().data(), line.view().data() + line.size()) ||
        refused(line.view())) {
      if (copied) *copied = number - 1;
      return number;
    }
    WriteTextLine(to, line.view());
  }
  if (copied) *copied = number;
  return 0;
}

}  // namespace

std::int64_t CopyTextLinesUpToLongLine(TextReader& from, TextWriter& to, std::int64_t* copied, int* control_byte) {
  return CopyLines(from, to, true, copied, nullptr, control_byte);
}

std::int64_t CopyCheckedTextLines(TextReader& from, TextWriter& to, const LineCheck& check, std::int64_t* copied,
                                  int* control_byte) {
  return CopyLines(from, to, true, copied, &check, control_byte);
}
