/*
 * Finds NETWORK.DEF, reads the entries a run asks for and turns them into settings, or into a
 * problem for the caller to show. The public readers describe what they want as WantedEntry
 * records, and ReadEntries fills these in one pass over the file, splitting lines with
 * SplitSiteEntry. Values are stored as they are found, so some may be filled when a problem turns
 * up later in the pass: test the problem before using a value. Fallbacks come after the pass.
 */
#include "config/site_definition.h"

#include <iterator>

#include "base/ascii_case.h"
#include "base/text_helpers.h"
#include "dos/dos_path.h"
#include "dos/file_ops.h"
#include "dos/text_reader.h"
#include "voice/end_mark_refusal.h"
#include "voice/env_directory.h"
#include "voice/file_helpers.h"
#include "voice/program_name.h"
#include "voice/texts.h"

namespace {


// The value as a lookup returns it: "/" turned into "\", one final "\" removed.
ShortText ProcessValue(ShortText value) {
  // Slashes are turned first, so that a final "/" is dropped as well: "c:/spool/" becomes
  // "c:\spool\" and then "c:\spool". A lone "/" ends up empty, which sends a directory setting to
  // its fallback.
  char* p = value.MutableData();
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (p[i] == '/') p[i] = '\\';
  }
  if (value.Last() == '\\') value.DropLast();
  return value;
}

ShortText WithFallback(ShortText value, ShortText fallback) {
  return value.empty() ? fallback : value;
}

}  // namespace

namespace {

// The places looked at, in order.
std::vector<ShortText> SiteDefinitionCandidates() {
  if (EnvDirectory("ETC").empty()) return {ShortText("\\ETC\\NETWORK.DEF"), ShortText("\\NETWORK.DEF")};
  ShortText in_etc;
  std::size_t length = 0;
  // An ETC too long for a DOS path names no place: never a cut one.
  if (!EnvPath("ETC", "NETWORK.DEF", &in_etc, &length)) return {ShortText("\\NETWORK.DEF")};
  return {in_etc, ShortText("\\NETWORK.DEF")};
}

}  // namespace

ShortText FindSiteDefinition() {
  for (const ShortText& candidate : SiteDefinitionCandidates()) {
    if (FileExists(candidate)) return candidate;
  }
  return ShortText();
}

std::vector<std::string> SiteDefinitionSearchReport(std::string_view program) {
  const std::string prefix = std::string(program) + ": ";
  std::vector<std::string> lines = {prefix + "NETWORK.DEF not found; looked at:"};
  // Walks the same list as FindSiteDefinition, so the report names the places in the order they
  // were tried.
  for (const ShortText& candidate : SiteDefinitionCandidates()) {
    lines.push_back(prefix + "  " + HostPath(candidate.view()) + ": " + WhyNotPresentForWriting(candidate.view()));
  }
  return lines;
}

namespace {

SiteDefinitionProblem NotFound() {
  SiteDefinitionProblem problem{SiteDefinitionProblem::Kind::kNotFound};
  const std::string name = ConsoleProgramName().str();
  for (const char* line : kHelpText) problem.console_lines.push_back(name + line);
  problem.error_lines = SiteDefinitionSearchReport(ProgramName().view());
  return problem;
}

SiteDefinitionProblem Unreadable(const ShortText& path, const char* ending, int err) {
  return {SiteDefinitionProblem::Kind::kUnreadable,
          {ProgramName().str() + ": " + path.str() + ending},
          {FileFailureReport(path.view(), err)}};
}

}  // namespace

SiteEntryFields SplitSiteEntry(ShortText line) {
  SiteEntryFields fields;
  if (line.empty() || line[0] == '#') return fields;
  std::size_t i = 0;
  std::size_t n = line.size();
  // Each call takes the word at i and skips the blanks behind it, so the calls must run in field
  // order. For "define Hostname gw" i goes 0, 7, 16, 18; once i reaches n, a further call gives an
  // empty field.
  auto field = [&]() {
    std::size_t start = i;
    while (i < n && !IsBlank(line[i])) ++i;
    ShortText f = ShortText::Truncating(line.view().substr(start, i - start));  // a part of the line
    while (i < n && IsBlank(line[i])) ++i;
    return f;
  };
  // A line that begins with a blank gives an empty kind, because the first word ends where it
  // starts; ReadEntries then skips the line.
  fields.kind = field();
  fields.name = field();
  fields.value = field();
  return fields;
}

namespace {

// Whether a line cut at 255 bytes holds its value whole: a byte follows the
// value (a blank, then words nobody reads).
bool ValueEndsBeforeCut(const ShortText& line) {
  // On "directory SpoolDir /spool xxx..." i stops at 25, the blank after the value, so the value
  // is whole. With 250 blanks before the value, i reaches n while skipping them, and nothing of
  // the value was read.
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (int field = 0; field < 3; ++field) {
    if (field > 0 && i == n) return false;  // the value lies beyond the cut
    while (i < n && !IsBlank(line[i])) ++i;
    if (field < 2) {
      while (i < n && IsBlank(line[i])) ++i;
    }
  }
  return i < n;
}

// One entry a reading looks for: the first line of its kind whose name field
// contains `name` gives it.
struct WantedEntry {
  const char* kind;
  const char* name;
  // Written only on a match, so the caller's initial value stays when the entry is missing.
  ShortText* value;
  bool* present = nullptr;  // set when the entry is there, whatever its value (an empty one too)
  // Keeps later matches from replacing the first, and from being checked for length.
  bool found = false;
};

// False, with the problem, when the file is not there or cannot be read.
bool ReadEntries(WantedEntry* wanted, std::size_t count, SiteDefinitionProblem& problem) {
  const ShortText path = FindSiteDefinition();
  if (path.empty()) {
    problem = NotFound();
    return false;
  }
  TextReader file;
  int err = 0;
  if (!OpenTextForReading(file, path.view(), &err)) {
    problem = Unreadable(path, kCannotOpenText, err);
    return false;
  }
  // A Ctrl-Z with entries after it would drop them (a signer, a cancel
  // secret) without a word: it is held to the rule of the operator's files.
  file.end_mark_at_end = true;
  // Counts the entries still missing; at zero the rest of the file is not read.
  std::size_t left = count;
  std::int64_t line_number = 0;
  while (left > 0 && !TextAtEnd(file)) {
    bool longer = false;
    const ShortText line = ReadTextLine(file, &longer);
    SiteEntryFields fields = SplitSiteEntry(line);
    ++line_number;
    if (fields.kind.empty()) continue;
    // No break after a match: one line may give several wanted entries if their kinds agree and
    // its name contains their names.
    for (std::size_t k = 0; k < count; ++k) {
      WantedEntry& w = wanted[k];
      // The kind must match exactly, case included, while the name need only contain the wanted
      // text, so "MyHostname" gives Hostname. Testing `found` before the length lets an overlong
      // repeat of an entry pass.
      if (w.found || fields.kind.view() != w.kind || !ContainsText(fields.name, ShortText::Truncating(w.name))) continue;
      if (longer && !ValueEndsBeforeCut(line)) {
        // Its value would be cut to another directory, name or key.
        const std::string program = ConsoleProgramName().str();
        problem = {SiteDefinitionProblem::Kind::kEntryTooLong,
                   {program + ": " + path.str() + kLineNumber + std::to_string(line_number) + kLineTooLong,
                    program + ": end"},
                   {ProgramName().str() + ": " + file.host_path + " line " + std::to_string(line_number) +
                    ": the " + w.name + " entry is longer than 255 bytes, and its value would be cut"}};
        CloseText(file, &err);
        return false;
      }
      w.found = true;
      if (w.present) *w.present = true;
      *w.value = ProcessValue(fields.value);
      --left;
    }
  }
  // Asked while the file is still open and before the close result is known, so the refusal is
  // what gets reported if both fail.
  if (const EndMarkRefusal refusal = EndMarkRefusalOf(file)) {
    CloseText(file, &err);
    problem = {SiteDefinitionProblem::Kind::kTextAfterEndMark,
               {ConsoleProgramName().str() + refusal.RefusalLine(), ConsoleProgramName().str() + ": end"},
               {refusal.Report(ProgramName().view())}};
    return false;
  }
  if (!CloseText(file, &err)) {
    problem = Unreadable(path, kCannotCloseText, err);
    return false;
  }
  return true;
}

}  // namespace

ShortText LookupSiteEntry(const ShortText& kind, const ShortText& name, SiteDefinitionProblem* problem,
                          bool* found_out) {
  ShortText value;
  // These copies own the characters that `wanted` points to, so they must live until ReadEntries
  // returns.
  const std::string k = kind.str(), n = name.str();
  WantedEntry wanted{k.c_str(), n.c_str(), &value};
  // The returned bool is dropped because *problem says the same; `problem` must not be null.
  ReadEntries(&wanted, 1, *problem);
  if (found_out) *found_out = wanted.found;
  return value;
}

SiteReading ReadSiteSettings() {
  SiteReading reading;
  SiteSettings& site = reading.settings;
  ShortText news_dir, lib_dir, news_user, news_file, id_list, verifier, max_size;
  WantedEntry wanted[] = {
      {"define", "Hostname", &site.hostname},
      {"define", "Domainname", &site.domainname},
      {"directory", "SpoolDir", &site.spool_dir},
      {"directory", ".newsDir", &news_dir},
      {"directory", ".libDir", &lib_dir},
      {"define", "Miravone.newsUser", &news_user},
      {"file", "pellumo.newsfile", &news_file},
      {"file", "tavorin.IDlist", &id_list},
      {"define", "tavorin.Charset", &site.charset},
      {"define", "tavorin.PGPverifier", &verifier},
      {"define", "tavorin.MaxArticleSize", &max_size},
      {"define", "PGPsigner", &site.signer, &site.signs},
      {"file", "tavorin.CancelSecret", &site.cancel_secret, &site.keys_cancels},
      {"define", "tavorin.CancelUser", &site.cancel_user},
  };
  // Returns before the fallbacks are applied, so the settings are incomplete whenever a problem is
  // set.
  if (!ReadEntries(wanted, std::size(wanted), reading.problem)) return reading;
  site.peers_verify_with_gnupg2 =
      EqualIgnoringAsciiCase(verifier.view(), "GnuPG2") || EqualIgnoringAsciiCase(verifier.view(), "gpg2");
  if (!max_size.empty()) {
    const std::string_view digits = max_size.view();
    // Eighteen digits stay below 10^18, well inside 64 bits, so the sum below cannot overflow; a
    // longer number is refused by length alone.
    if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      const std::string line = ": tavorin.MaxArticleSize " + max_size.str() +
                               " in NETWORK.DEF is no size in bytes (digits; 0 for no limit, as INN's maxartsize)";
      reading.problem = {SiteDefinitionProblem::Kind::kEntryInvalid,
                         {ConsoleProgramName().str() + line, ConsoleProgramName().str() + ": end"},
                         {ProgramName().str() + line}};
      return reading;
    }
    // The default must go before digits are added: "250000" runs 0, 2, 25, 250 and so on to
    // 250000.
    site.max_article_size = 0;
    for (char c : digits) site.max_article_size = site.max_article_size * 10 + static_cast<unsigned>(c - '0');
  }
  site.name = site.hostname + "." + site.domainname;
  // The order matters, since a fallback builds on the line before: with SpoolDir c:\spool alone,
  // news_dir becomes c:\spool\news, lib_dir c:\spool\news\lib and id_list
  // c:\spool\news\lib\tavorin.lst.
  site.spool_dir = WithFallback(site.spool_dir, "\\spool");
  site.news_dir = WithFallback(news_dir, site.spool_dir + "\\news");
  site.lib_dir = WithFallback(lib_dir, site.news_dir + "\\lib");
  site.news_user = WithFallback(WithFallback(news_user, news_file), "rnews");
  site.id_list = WithFallback(id_list, site.lib_dir + "\\tavorin.lst");
  return reading;
}

ShortText SpoolDir(SiteDefinitionProblem* problem) {
  // Gives \spool even when the reading failed, so the caller has to look at *problem.
  return WithFallback(LookupSiteEntry("directory", "SpoolDir", problem), "\\spool");
}

ShortText SpoolDirAndRoutes(ShortText* routes_file, SiteDefinitionProblem* problem) {
  ShortText spool;
  WantedEntry wanted[] = {{"directory", "SpoolDir", &spool}, {"file", "tavorin.Routes", routes_file}};
  // routes_file keeps what the caller put in it when the file has no such entry.
  ReadEntries(wanted, std::size(wanted), *problem);
  return WithFallback(spool, "\\spool");
}
