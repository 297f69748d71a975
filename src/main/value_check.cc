#include "main/value_check.h"

#include "jtext/sjis_to_jis.h"

int FirstControlByte(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return b;
  }
  return -1;
}

std::size_t QueuedSize(std::string_view value) {
  // The converter itself tells, up to the 255 bytes it holds.
  if (value.size() < ShortText::kCapacity) {
    const std::size_t converted = SjisToJis(ShortText(value)).size();
    if (converted < ShortText::kCapacity) return converted;
  }
  // Beyond them, counted: pairs keep their two bytes, a run of them gains
  // ESC $ B and ESC ( J. Any such value is longer than every limit.
  std::size_t size = value.size();
  bool in_run = false;
  for (std::size_t i = 0; i < value.size();) {
    const auto b = static_cast<unsigned char>(value[i]);
    if (i + 1 < value.size() && IsSjisLeadByte(b) && IsSjisTrailByte(static_cast<unsigned char>(value[i + 1]))) {
      if (!in_run) size += 6;
      in_run = true;
      i += 2;
    } else {
      in_run = false;
      ++i;
    }
  }
  return size;
}

std::size_t LongestDomain(std::size_t news_user_size) {
  const std::size_t fixed = 4 + news_user_size + 1;
  return fixed < 255 ? 255 - fixed : 0;
}

std::size_t LongestUser(std::size_t site_size) {
  const std::size_t fixed = 14 + 16 + 9 + site_size + 2;
  return fixed < 255 ? 255 - fixed : 0;
}

std::string ControlByteReport(std::string_view name, std::string_view value) {
  const int b = FirstControlByte(value);
  if (b < 0) return {};
  static const char kDigits[] = "0123456789ABCDEF";
  const std::string hex = {'0', 'x', kDigits[b >> 4], kDigits[b & 0xF]};
  return ": " + std::string(name) + ": value contains a control character (" + hex + ")";
}

std::string TooLongReport(std::string_view name, std::size_t size, std::size_t longest, std::string_view why) {
  if (size <= longest) return {};
  return ": " + std::string(name) + ": value is too long (" + std::to_string(size) + " bytes, at most " +
         std::to_string(longest) + std::string(why) + ")";
}
