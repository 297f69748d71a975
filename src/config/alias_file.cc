#include "config/alias_file.h"

#include "base/text_helpers.h"
#include "config/site_definition.h"
#include "platform/console.h"
#include "platform/text_file.h"
#include "site/env_directory.h"
#include "site/local_text.h"
#include "site/program_name.h"

namespace {

constexpr char kAliasFileUnreadable[] = "VELK.RC \x82\xaa\x93\xc7\x82\xdf\x82\xdc\x82\xb9\x82\xf1.";  // VELK.RC が読めません.
constexpr char kCannotReadText[] = " \x82\xaa\x93\xc7\x82\xdf\x82\xdc\x82\xb9\x82\xf1.";  //  が読めません.

// Only a space separates the fields of an alias line; a tab belongs to a word.
constexpr unsigned char kBlank = ' ';

std::size_t SkipBlanks(const ShortText& text, std::size_t i) {
  while (i < text.size() && text[i] == kBlank) ++i;
  return i;
}

std::size_t SkipWord(const ShortText& text, std::size_t i) {
  while (i < text.size() && text[i] != kBlank) ++i;
  return i;
}

}  // namespace

ShortText ResolveAlias(const ShortText& name) {
  ShortText path = EnvDirectory("HOME") + "VELK.RC";  // an unset HOME: the current directory
  TextFile file;
  int err = 0;
  if (!OpenTextForReading(file, path.view(), &err)) {
    ConsoleLine(kAliasFileUnreadable);
    return name;
  }
  const ShortText wanted = LowerAscii(name);
  bool matched = false;
  ShortText rest;  // the line after "alias" and the byte that follows it
  while (!TextAtEnd(file)) {
    ShortText line = LowerAscii(ReadTextLine(file));
    if (!ContainsText(line.Copy(1, 5), "alias")) continue;
    rest = line.Copy(7, ShortText::kCapacity);
    std::size_t start = SkipBlanks(rest, 0);
    // As many bytes as the name has: a prefix match, and an empty name never matches.
    ShortText candidate = rest.Copy(static_cast<long>(start) + 1, static_cast<long>(wanted.size()));
    if (ContainsText(candidate, wanted)) {
      matched = true;
      break;
    }
  }
  CloseAfterReading(file);
  if (!matched) return name;
  std::size_t i = SkipBlanks(rest, SkipWord(rest, SkipBlanks(rest, 0)));
  return rest.Copy(static_cast<long>(i) + 1, ShortText::kCapacity);
}

ShortText ReadOrganization() {
  ShortText path = LibDir() + "\\ORGAN";
  TextFile file;
  int err = 0;
  if (!OpenTextForReading(file, path.view(), &err)) {
    ConsoleLine(ProgramName().view(), ": ", path.view(), kCannotReadText);
    return {};
  }
  ReadAsLocalText(file);
  ShortText organization;
  if (!TextAtEnd(file)) organization = ReadTextLine(file);
  CloseAfterReading(file);
  return organization;
}
