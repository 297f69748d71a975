/*
 * Turns replaced character codes into ASCII warning lines for the Reporter. WarnSubstitutions
 * names each code with ShiftJisCodeName and passes it to SubstitutionWarning. That escapes the
 * program and source names before NoJisCharacterText puts the shared wording around them.
 */
#include "site/substitution_warning.h"

#include "site/program_name.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHexByte(std::string& s, unsigned byte) {
  // The shift binds tighter than the mask: 0xFA gives F here, then A from the low four bits.
  s += kHex[byte >> 4 & 15];
  s += kHex[byte & 15];
}

// Printable ASCII as it is, every other byte as \xNN.
void AppendPrintable(std::string& s, std::string_view text) {
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7F) {
      s += ch;
    } else {
      s += "\\x";
      AppendHexByte(s, b);
    }
  }
}

}  // namespace

std::string NoJisCharacterText(std::string_view source, std::int64_t line, std::string_view character) {
  std::string text(source);
  text += " line " + std::to_string(line) + ": ";
  text += character;
  text += " has no JIS X 0208 character, sent as U+3013";
  return text;
}

std::string SubstitutionWarning(std::string_view program, std::string_view source, std::int64_t line,
                                std::string_view character) {
  std::string text;
  AppendPrintable(text, program);
  text += ": warning: ";
  // Only the names are escaped; `character` goes in as given, so the caller must pass ASCII.
  std::string printable_source;
  AppendPrintable(printable_source, source);
  text += NoJisCharacterText(printable_source, line, character);
  return text;
}

std::string ShiftJisCodeName(std::uint16_t code) {
  std::string name = "Shift-JIS 0x";
  // 0xFA40 writes FA, then 40; 0x0080 has no high byte and writes just 80.
  if (code > 0xFF) AppendHexByte(name, code >> 8);
  AppendHexByte(name, code & 0xFF);
  return name;
}

void WarnSubstitutions(std::string_view source, std::int64_t line, const JisSubstitutions& substituted,
                       Reporter& reporter) {
  if (substituted.codes.empty()) return;
  const ShortText program = ProgramName();
  for (std::uint16_t code : substituted.codes) {
    reporter.Warning(SubstitutionWarning(program.view(), source, line, ShiftJisCodeName(code)));
  }
}
