/*
 * Turns a reader's note of text after a Ctrl-Z into a refusal that can be returned and printed
 * later. Nothing here prints or ends the run.
 */
#include "voice/end_mark_refusal.h"
#include "voice/texts.h"

namespace {


}  // namespace

EndMarkRefusal EndMarkRefusalOf(const TextReader& file) {
  // The note is made while lines are read, so ask only after reading; before that the answer is no
  // refusal.
  if (file.text_after_end_mark == 0) return {};
  return {file.standard ? std::string() : file.name, file.host_path, file.text_after_end_mark};
}

std::string EndMarkRefusal::RefusalLine() const { return TextAfterEndMarkRefusal(dos_path, line); }

std::string EndMarkRefusal::Report(std::string_view program) const {
  return std::string(program) + ": " + host_path + " line " + std::to_string(line) +
         ": text after Ctrl-Z (0x1A), which ends a file only at its end";
}

std::string TextAfterEndMarkRefusal(std::string_view dos_path, std::int64_t line) {
  std::string text = ": ";
  text += dos_path.empty() ? std::string_view(kStandardInput) : dos_path;
  text += kOf;
  text += " " + std::to_string(line) + kTextAfterCtrlZ;
  return text;
}
