// The parts of newgroup and checkgroups messages that servers read: the
// "For your newsgroups file:" block that gives a new group its description,
// the lines of a checkgroups list, and the arguments of their Control lines.
// Pure: texts in, texts out (descriptions in Shift-JIS, as the body holds them),
// but for the scratch file a long checkgroups list's check keeps its runs in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compose/fingerprint_runs.h"
#include "os/directory.h"

// A description fits in the newsgroups file beside its group in one
// terminal line: at most this many columns, a two-byte character counting
// two (in Shift-JIS, its bytes).
inline constexpr std::size_t kLongestDescription = 56;

// What a moderated group's description ends with.
inline constexpr char kModeratedMark[] = " (Moderated)";

// Why `description` cannot describe a group (empty, a tab or another control
// character, longer than kLongestDescription, or already ending in
// "(Moderated)", which --moderated adds), or empty text when it can.
std::string DescriptionFault(std::string_view description);

// "For your newsgroups file:", then "<group><TAB><description>", with
// kModeratedMark appended for a moderated group.
std::vector<std::string> NewsgroupsFileLines(std::string_view group, std::string_view description, bool moderated);

// Why `scope` cannot stand in a checkgroups Control line (a newsgroup name,
// "!" before it excluding that hierarchy), or empty text.
std::string ScopeFault(std::string_view scope);
// The most digits a checkgroups serial number may have: YYYYMMDDnn.
inline constexpr std::size_t kSerialDigits = 10;
// Why `serial` is no checkgroups serial number (at most kSerialDigits digits), or empty text.
std::string SerialFault(std::string_view serial);

// What follows "checkgroups" in its Control line: each scope, then "#" and
// the serial number when there is one, each after a space. Empty without both.
std::string CheckgroupsArguments(const std::vector<std::string>& scopes, std::string_view serial);

// Why `line` is no line of a checkgroups list ("<group>", blanks or a tab, a
// description), or empty text. A line of an active file ("<group> <high>
// <low> <flag>"), which a server would read as a group and the description
// "<high> <low> <flag>", is named as such.
std::string CheckgroupsLineFault(std::string_view line);

// The lines of one checkgroups list, taken in order: each a line of a list
// (CheckgroupsLineFault), for a group a server creates (base/group_name_rules),
// inside the scopes the Control line names (a group under a scope and under
// none of its "!" exclusions; every group when no scope includes one), and
// listed once. A server carries out none of the rest, or reads the list as
// covering what it does not. A group listed twice is found once the lines
// are taken (Repeated): the groups are kept as fingerprints with their lines
// (compose/fingerprint_runs) and sorted then, which costs far less than a
// lookup for every line; a long list's go to runs in an unnamed scratch
// file in `scratch_dir` (none: all in memory), so memory stays flat.
class CheckgroupsList {
 public:
  // The fingerprint a group is kept by: NameFingerprint unless a test gives
  // a poor one, to have names share fingerprints.
  using FingerprintOf = std::uint64_t (*)(std::string_view group);
  explicit CheckgroupsList(std::vector<std::string> scopes, const Directory* scratch_dir = nullptr,
                           FingerprintOf fingerprint = nullptr);
  // Why the next line of the list is none of it, or empty text; the group of
  // a good line is noted.
  std::string NextLineFault(std::string_view line);
  // The first line before `before` (0: of all taken) whose group an earlier
  // line listed, and why ("..." is listed twice (first on line n)); line 0
  // and empty text when there is none. The groups are kept as 64-bit
  // fingerprints only (sixteen bytes a line with its number, however long the
  // names); only when two fingerprints agree does `lines_again` give the
  // list's lines once more, from its first (the composer reads them back from
  // the work file), and the names decide. When two names share a fingerprint
  // (rare) the lines are asked for again: after `lines_again` said false (the
  // end), its next call starts from the first line. -1, with the errno in
  // *err, when the scratch file could not be made, written or read. Called
  // once the lines are taken.
  using LinesAgain = std::function<bool(std::string& line)>;
  std::int64_t Repeated(std::int64_t before, const LinesAgain& lines_again, std::string* fault, int* err = nullptr);
  // After Repeated's -1: true when reading the scratch file failed (else making or writing it).
  bool ScratchReadFailed() const { return groups_.failed_reading(); }

 private:
  std::vector<std::string> included_, excluded_;
  std::uint64_t Fingerprint(std::string_view group) const {
    return fingerprint_ ? fingerprint_(group) : NameFingerprint(group);
  }
  FingerprintRuns groups_;  // item k is good line k's group
  FingerprintOf fingerprint_;
  std::int64_t line_ = 0;
};

// The serial number for a checkgroups sent on `date` (YYYYMMDD) when the last
// one this site sent was `last` (empty or unreadable: none): YYYYMMDD01, or
// one more than `last` when that is of the same day or later, so that each
// list the site sends has a higher number than the one before.
std::string NextCheckgroupsSerial(std::string_view date, std::string_view last);
