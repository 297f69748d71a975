#include "config/alias_file.h"

#include <cerrno>

#include "base/ascii_case.h"
#include "base/text_helpers.h"
#include "dos/text_reader.h"
#include "voice/env_directory.h"
#include "voice/file_helpers.h"
#include "voice/local_text.h"
#include "voice/program_name.h"
#include "voice/texts.h"

namespace {



std::size_t SkipBlanks(const ShortText& text, std::size_t i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

std::size_t SkipWord(const ShortText& text, std::size_t i) {
  while (i < text.size() && !IsBlank(text[i])) ++i;
  return i;
}


// The value of an alias line's rest (after "alias" and the byte that follows).
ShortText AliasValue(const ShortText& rest) {
  std::size_t i = SkipBlanks(rest, SkipWord(rest, SkipBlanks(rest, 0)));
  return rest.Copy(static_cast<long>(i) + 1, ShortText::kCapacity);
}

}  // namespace

ShortText ResolveAlias(const ShortText& name, ReadingNotice* notice) {
  ShortText path;  // an unset HOME: the current directory
  std::size_t length = 0;
  if (!EnvPath("HOME", "VELK.RC", &path, &length)) {  // the composer refuses such a HOME first
    notice->console_line = kAliasFileUnreadable;
    return name;
  }
  TextReader file;
  int err = 0;
  if (!OpenTextForReading(file, path.view(), &err)) {
    notice->console_line = kAliasFileUnreadable;
    // A site without aliases has no file; one that is there but cannot be
    // read is named, with the reason, since its aliases are not used.
    if (err != ENOENT) notice->error_line = FileFailureReport(path.view(), err);
    return name;
  }
  file.end_mark_at_end = true;
  const ShortText wanted = LowerAscii(name);
  // An alias of exactly this name wins; otherwise the first whose name begins with it.
  bool exact = false, prefix = false;
  ShortText value;
  while (!exact && !TextAtEnd(file)) {
    // The line without the blanks at its end, which no value holds (a part of the line).
    const ShortText line = ShortText::Truncating(WithoutTrailingBlanks(LowerAscii(ReadTextLine(file)).view()));
    if (!ContainsText(line.Copy(1, 5), "alias")) continue;
    const ShortText rest = line.Copy(7, ShortText::kCapacity);  // the sixth byte is skipped unseen
    const std::size_t start = SkipBlanks(rest, 0);
    const ShortText alias_name = rest.Copy(static_cast<long>(start) + 1, static_cast<long>(SkipWord(rest, start) - start));
    // As many bytes as the name has: a prefix match, and an empty name never matches.
    const ShortText candidate = rest.Copy(static_cast<long>(start) + 1, static_cast<long>(wanted.size()));
    if (!wanted.empty() && alias_name == wanted) {
      exact = true;
      value = AliasValue(rest);
    } else if (!prefix && ContainsText(candidate, wanted)) {
      prefix = true;
      value = AliasValue(rest);
    }
  }
  notice->refusal = EndMarkRefusalOf(file);
  CloseAfterReading(file);
  return exact || prefix ? value : name;
}

ShortText OrganizationPath(const ShortText& lib_dir) { return lib_dir + "\\ORGAN"; }

ShortText ReadOrganization(const ShortText& lib_dir, bool* longer, ReadingNotice* notice, Reporter& reporter) {
  *longer = false;
  ShortText path = OrganizationPath(lib_dir);
  TextReader file;
  int err = 0;
  if (!OpenTextForReading(file, path.view(), &err)) {
    notice->console_line = ProgramName().str() + ": " + path.str() + kCannotReadText;
    notice->error_line = FileFailureReport(path.view(), err);
    return {};
  }
  ReadAsLocalText(file, reporter);
  ShortText organization;
  if (!TextAtEnd(file)) organization = ReadTextLine(file, longer);
  notice->refusal = EndMarkRefusalOf(file);
  CloseAfterReading(file);
  return organization;
}
