// What a unit decided about the run, for main to carry out: go on, show one of
// the fixed texts, or stop with lines for the operator. The units that decide
// print nothing of it and never end the process; main prints the texts and
// ends with the exit status that belongs to the verdict.
#pragma once

#include <string>
#include <vector>

enum class VerdictKind {
  kRun,            // go on
  kUsage,          // the usage text asked for (-?), exit 0
  kUsageAfterMistake,  // the usage text for an incomplete or contradictory command line, exit 64
  kHint,           // "usage: <program> -?" after an unknown option letter, exit 64
  kVersion,        // "<program> Ver <version>", exit 0
  kHelp,           // the English help asked for (--help), exit 0
  kBadValue,       // one line on standard error naming the value refused, exit 64
  kRefused,        // the lines, then ": end", exit 1
  kNothingQueued,  // the lines, then ": end", exit 5
  kFileFailure,    // a file the run cannot do without: the lines, the reports on standard error, exit 5
};

struct Verdict {
  VerdictKind kind = VerdictKind::kRun;
  // Each line follows the program name, e.g. ": cancel ...".
  std::vector<std::string> lines;
  // kFileFailure, kRefused, kNothingQueued: lines for standard error as they
  // are, e.g. the host path and the system's reason.
  std::vector<std::string> reports;
  // The lines follow the program's whole name, not its first 8 bytes, as
  // every line of the queue writer does.
  bool names_program_whole = false;

  static Verdict Run() { return {}; }
  static Verdict Of(VerdictKind kind) { return {kind, {}, {}, false}; }
  static Verdict Refused(std::vector<std::string> lines) {
    return {VerdictKind::kRefused, std::move(lines), {}, false};
  }
  static Verdict NothingQueued(std::vector<std::string> lines) {
    return {VerdictKind::kNothingQueued, std::move(lines), {}, false};
  }
  static Verdict FileFailure(std::string line, std::string report) {
    return {VerdictKind::kFileFailure, {std::move(line)}, {std::move(report)}, false};
  }
  static Verdict BadValue(std::string line) { return {VerdictKind::kBadValue, {std::move(line)}, {}, false}; }
  bool run() const { return kind == VerdictKind::kRun; }
};
