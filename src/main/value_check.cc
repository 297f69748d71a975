/*
 * Measures values that come from outside and words the refusal for one that does not pass. Each
 * report function returns a text beginning with ": ", to be put after the program's name, or an
 * empty string when the value passes. No state is kept between calls, so the order of the checks
 * is the caller's choice.
 */
#include "main/value_check.h"

#include <string>

#include "base/newsgroup_name.h"
#include "jtext/sjis_to_jis.h"
#include "queue/queue_names.h"
#include "queue/stamps.h"

// The byte itself is returned, so a NUL gives 0 and callers must test for a negative result.
// Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
// control bytes.
int FirstControlByte(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return b;
  }
  return -1;
}

std::size_t QueuedSize(std::string_view value) { return SjisToJisText(value).size(); }

std::size_t LongestUser(std::size_t site_size) {
  // The article's line, after the N that starts every queued article line.
  const std::size_t fixed = 1 + MessageIdStampSize(0, kQueueNumberDigits, site_size);
  // With a site of 15 bytes, fixed is 56 and 199 bytes are left. The comparison comes first
  // because the unsigned difference would wrap to a huge limit for a long site.
  return fixed < ShortText::kCapacity ? ShortText::kCapacity - fixed : 0;
}

namespace {

// Takes one byte, 0 to 255, so callers return on -1 first; 13 gives 0x0D.
std::string Hex(int b) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {'0', 'x', kDigits[b >> 4], kDigits[b & 0xF]};
}

}  // namespace

std::string ControlByteReport(std::string_view name, std::string_view value) {
  const int b = FirstControlByte(value);
  if (b < 0) return {};
  return ": " + std::string(name) + ": value contains a control character (" + Hex(b) + ")";
}

std::string AddressByteReport(std::string_view name, std::string_view value) {
  const int b = FirstNonAddressByte(value, true);
  if (b < 0) return {};
  return ": " + std::string(name) + ": value contains a byte an address cannot hold (" + Hex(b) + ")";
}

std::string GroupNameReport(std::string_view name, std::string_view value) {
  const std::string fault = NewsgroupNameFault(value);
  if (fault.empty()) return {};
  return ": " + std::string(name) + ": \"" + std::string(value) + "\" is not a newsgroup name (" + fault + "; " +
         kNewsgroupNameRule + ")";
}

std::string GroupRuleReport(std::string_view name, std::string_view value, GroupUse use) {
  const std::string rule = GroupNameRuleFault(value, use);
  if (rule.empty()) return {};
  return ": " + std::string(name) + ": \"" + std::string(value) + "\" is no group a server " +
         (use == GroupUse::kRemove ? "removes" : "creates") + " (" + rule + ")";
}

std::string TooLongReport(std::string_view name, std::size_t size, std::size_t longest, std::string_view why) {
  // A value of exactly the longest size still passes.
  if (size <= longest) return {};
  return ": " + std::string(name) + ": value is too long (" + std::to_string(size) + " bytes, at most " +
         std::to_string(longest) + std::string(why) + ")";
}
