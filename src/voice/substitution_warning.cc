/*
 * Builds the warning in layers, from plain text to an escaped line behind the program name, and
 * reports one per substituted code.
 */
#include "voice/substitution_warning.h"

#include "base/hex.h"
#include "voice/program_name.h"

std::string NoJisCharacterText(std::string_view source, std::int64_t line, std::string_view character) {
  std::string text(source);
  text += " line " + std::to_string(line) + ": ";
  text += character;
  text += " has no JIS X 0208 character, sent as U+3013";
  return text;
}

std::string SubstitutionWarning(std::string_view program, std::string_view source, std::int64_t line,
                                std::string_view character) {
  // Only program and source are escaped here, so character must already be ASCII for the whole
  // line to be.
  return EscapedForDisplay(program) + ": warning: " + NoJisCharacterText(EscapedForDisplay(source), line, character);
}

std::string ShiftJisCodeName(std::uint16_t code) {
  std::string name = "Shift-JIS 0x";
  // The high byte is written only when it is not zero: 0x0080 gives 0x80.
  if (code > 0xFF) name += HexDigits(static_cast<unsigned char>(code >> 8));
  name += HexDigits(static_cast<unsigned char>(code & 0xFF));
  return name;
}

void WarnSubstitutions(std::string_view source, std::int64_t line, const JisSubstitutions& substituted,
                       Reporter& reporter) {
  // With nothing replaced, the program name is not even worked out.
  if (substituted.codes.empty()) return;
  const ShortText program = ProgramName();
  for (std::uint16_t code : substituted.codes) {
    reporter.Warning(SubstitutionWarning(program.view(), source, line, ShiftJisCodeName(code)));
  }
}
