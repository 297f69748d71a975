/*
 * Converts the operator's text from UTF-8 to Shift-JIS when the locale is UTF-8. ReadAsLocalText
 * only sets a hook on the file, which runs later as lines are read, while LocalTextValue converts
 * at once. Both go through ConvertAndWarn, which reports each replaced character.
 */
#include "site/local_text.h"

#include <cstdio>
#include <vector>

#include "jtext/utf8_to_sjis.h"
#include "platform/stderr_report.h"
#include "platform/terminal.h"
#include "site/program_name.h"
#include "site/substitution_warning.h"

namespace {

// The characters of the line that became U+3013, in order.
std::vector<char32_t> g_missing;

bool ConvertAndWarn(std::string_view line, std::string_view source, std::int64_t line_number,
                    std::string& out) {
  // On false the caller keeps the original line, and g_missing is not looked at.
  if (!ConvertUtf8Line(line, out, g_missing)) return false;
  if (!g_missing.empty()) {
    std::string program(ProgramName().view());
    for (char32_t c : g_missing) {
      ReportToStandardError(program + ": warning: " + MissingCharacterWarning(source, line_number, c));
    }
  }
  return true;
}

bool ConvertFileLine(std::string_view line, const TextFile& file, std::string& out) {
  return ConvertAndWarn(line, file.name, file.line_number, out);
}

}  // namespace

void ReadAsLocalText(TextFile& file) {
  file.end_mark_at_end = true;
  if (!LocaleIsUtf8()) return;
  file.convert = ConvertFileLine;
  file.convert_utf8_only = true;  // ConvertUtf8Line refuses a line that does not begin as UTF-8
}

std::string LocalTextValue(std::string_view value, std::string_view name) {
  std::string converted;
  if (LocaleIsUtf8() && ConvertAndWarn(value, name, 1, converted)) return converted;
  return std::string(value);
}

std::string MissingCharacterWarning(std::string_view source, std::int64_t line, char32_t c) {
  char code[16];
  // At least four hex digits are written: 0xE9 gives U+00E9, 0x1F600 gives U+1F600.
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return NoJisCharacterText(source, line, code);
}
