/*
 * Converts the operator's text to Shift-JIS by the site's charset, or by the locale when the site
 * names none. ParseSiteCharset reads the name and UseSiteCharset stores it in g_site_charset,
 * which ReadAsLocalText and LocalTextValue consult. Text judged by locale is either converted
 * whole or left alone, while a UTF-8 site's text is repaired byte by byte where it is malformed.
 * Warnings go to the caller's Reporter.
 */
#include "voice/local_text.h"

#include <cstdio>
#include <vector>

#include "base/ascii_case.h"
#include "base/utf8_sequence.h"
#include "jtext/utf8_to_sjis.h"
#include "dos/terminal.h"
#include "voice/program_name.h"
#include "voice/substitution_warning.h"
#include "voice/texts.h"

namespace {

// The characters of the line that became U+3013, in order.
std::vector<char32_t> g_missing;

bool ConvertAndWarn(std::string_view line, std::string_view source, std::int64_t line_number,
                    std::string& out, Reporter& reporter) {
  if (!ConvertUtf8Line(line, out, g_missing)) return false;
  if (!g_missing.empty()) {
    std::string program(ProgramName().view());
    for (char32_t c : g_missing) {
      reporter.Warning(program + ": warning: " + MissingCharacterWarning(source, line_number, c));
    }
  }
  return true;
}

// ReadAsLocalText looks at this once, when it sets a file's hook, so a later change does not
// affect files already prepared.
SiteCharset g_site_charset = SiteCharset::kByLocale;


// A line of a UTF-8 site: each byte that begins no well-formed character
// becomes U+3013 with a warning, and the runs between are converted as UTF-8.
// Always converts (an ASCII line too is its own result).
bool ConvertUtf8Repairing(std::string_view line, std::string_view source, std::int64_t line_number,
                          std::string& out, Reporter& reporter) {
  // The whole line is tried first. A refusal comes back before any warning is made, so the
  // piecewise pass below repeats none.
  if (ConvertAndWarn(line, source, line_number, out, reporter)) return true;
  out.clear();
  std::string piece;
  const char* p = line.data();
  const char* stop = p + line.size();
  std::size_t run = 0;  // where the run of well-formed text begins
  // Appends the well-formed text from run up to end, converted if it holds anything beyond ASCII.
  auto flush = [&](std::size_t end) {
    std::string_view text = line.substr(run, end - run);
    if (ConvertAndWarn(text, source, line_number, piece, reporter)) {
      out += piece;
    } else {
      out += text;  // ASCII only
    }
  };
  for (std::size_t i = 0; i < line.size();) {
    if (static_cast<unsigned char>(line[i]) < 0x80) {
      ++i;
      continue;
    }
    if (std::size_t length = Utf8SequenceLength(p + i, stop)) {
      i += length;
      continue;
    }
    // The text before the bad byte goes out first to keep the order. For "a", 0xFF, "b" this adds
    // "a", then the mark with a warning for byte 2, and the last flush adds "b".
    flush(i);
    out += kGetaMark;
    reporter.Warning(std::string(ProgramName().view()) + ": warning: " +
                     InvalidUtf8ByteWarning(source, line_number, i + 1, static_cast<unsigned char>(line[i])));
    // Only the one bad byte is dropped; the next byte is judged afresh and may begin a character.
    run = ++i;
  }
  flush(line.size());
  return true;
}

}  // namespace

// Compares the name in lower case without "-" and "_", so "Shift_JIS" becomes "shiftjis". On false
// *charset is left as it was.
bool ParseSiteCharset(std::string_view value, SiteCharset* charset) {
  std::string name;
  for (char c : value) {
    if (c != '-' && c != '_') name += AsciiLower(c);
  }
  // The raw value is tested, not the reduced name, so a value of "-" alone is refused and not
  // taken as empty.
  if (value.empty()) {
    *charset = SiteCharset::kByLocale;
  } else if (name == "utf8") {
    *charset = SiteCharset::kUtf8;
  } else if (name == "shiftjis" || name == "sjis" || name == "cp932") {
    *charset = SiteCharset::kShiftJis;
  } else {
    return false;
  }
  return true;
}

std::string UnknownSiteCharsetReport(std::string_view value) {
  std::string text = ": NETWORK.DEF: tavorin.Charset ";
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    // Bytes outside printable ASCII are written as hex, so a tab shows as \x09 and the report
    // stays plain ASCII.
    if (b >= 0x20 && b < 0x7F) {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      text += hex;
    }
  }
  return text + " is unknown (UTF-8 or Shift_JIS)";
}

void UseSiteCharset(SiteCharset charset) { g_site_charset = charset; }

void ReadAsLocalText(TextReader& file, Reporter& reporter) {
  // Set before the switch, so the Ctrl-Z rule holds even where nothing is converted.
  file.end_mark_at_end = true;
  Reporter* warnings = &reporter;
  switch (g_site_charset) {
    case SiteCharset::kShiftJis: return;
    // convert_utf8_only is not set here, since malformed lines must also reach the hook to be
    // repaired.
    case SiteCharset::kUtf8:
      // every line with a byte of 0x80 or above
      file.convert = [warnings](std::string_view line, const TextReader& f, std::string& out) {
        return ConvertUtf8Repairing(line, f.name, f.line_number, out, *warnings);
      };
      return;
    case SiteCharset::kByLocale:
      if (!LocaleIsUtf8()) return;
      file.convert = [warnings](std::string_view line, const TextReader& f, std::string& out) {
        return ConvertAndWarn(line, f.name, f.line_number, out, *warnings);
      };
      file.convert_utf8_only = true;  // ConvertUtf8Line refuses a line that does not begin as UTF-8
      return;
  }
}

std::string LocalTextValue(std::string_view value, std::string_view name, Reporter& reporter) {
  std::string converted;
  switch (g_site_charset) {
    case SiteCharset::kShiftJis: break;
    // The repair always succeeds and fills converted even for plain ASCII, so no fallback to the
    // original value is needed.
    case SiteCharset::kUtf8: ConvertUtf8Repairing(value, name, 1, converted, reporter); return converted;
    case SiteCharset::kByLocale:
      if (LocaleIsUtf8() && ConvertAndWarn(value, name, 1, converted, reporter)) return converted;
      break;
  }
  return std::string(value);
}

std::string InvalidUtf8ByteWarning(std::string_view source, std::int64_t line, std::size_t column,
                                   unsigned char byte) {
  char text[128];
  std::snprintf(text, sizeof text, " line %lld: byte %zu (0x%02X) begins no UTF-8 character, sent as U+3013",
                static_cast<long long>(line), column, byte);
  // The source name is joined outside the fixed buffer, so a long path cannot cut the warning
  // short.
  return std::string(source) + text;
}

std::string MissingCharacterWarning(std::string_view source, std::int64_t line, char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return NoJisCharacterText(source, line, code);
}
