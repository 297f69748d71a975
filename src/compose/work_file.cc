/*
 * Makes a uniquely named, locked temporary file for one run and clears away those that dead runs
 * left. Creation draws a random name, makes the file exclusively and registers it for removal,
 * both through the open directory rather than a path. The sweep parses the process number back out
 * of each listed name and passes over the file unless that process is gone, the file is the user's
 * own and nobody holds its lock. WorkFileName and ProcessOfWorkFileName share one layout and have
 * to change together, or leftovers stop being recognised.
 */
#include "compose/work_file.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "os/directory.h"
#include "os/lock_file.h"
#include "dos/random.h"
#include "dos/run_files.h"
#include "voice/env_directory.h"

namespace {

constexpr int kProcessDigits = 7;  // process numbers stay below 2^22
constexpr int kRandomDigits = 8;
constexpr int kAttempts = 16;

// The process number of a name this program gives its work files, or 0.
unsigned long ProcessOfWorkFileName(const std::string& name, const std::string& program) {
  const std::string prefix = program + ".";
  const std::size_t length = prefix.size() + kProcessDigits + 1 + kRandomDigits + 3;
  // For "tavorin" the length is 8 + 7 + 1 + 8 + 3 = 27; once it matches, the fixed offsets below
  // stay inside the name.
  if (name.size() != length || name.compare(0, prefix.size(), prefix) != 0 || !name.ends_with(".WK")) return 0;
  unsigned long process = 0;
  for (std::size_t i = prefix.size(); i < prefix.size() + kProcessDigits; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    process = process * 10 + static_cast<unsigned long>(name[i] - '0');
  }
  const std::size_t dot = prefix.size() + kProcessDigits;
  if (name[dot] != '.') return 0;
  for (std::size_t i = dot + 1; i < dot + 1 + kRandomDigits; ++i) {
    const char c = name[i];
    // Lower case only, as %x writes it.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  }
  return process;
}

}  // namespace

ShortText WorkFileDirectory() {
  ShortText dir = EnvDirectory("TMP");
  if (dir.empty()) dir = EnvDirectory("TMPDIR");
  if (dir.empty()) dir = "\\tmp\\";
  return dir;
}

ShortText WorkFileName(const ShortText& program, unsigned long process, unsigned random) {
  char unique[40];
  // The widths are minimums: process 1234 with 0xabcdef01 gives ".0001234.abcdef01.WK", while an
  // eight-digit process number would make a name the sweep ignores.
  std::snprintf(unique, sizeof unique, ".%0*lu.%0*x.WK", kProcessDigits, process, kRandomDigits, random);
  return program + unique;
}

ShortText WorkFilePathTried(const ShortText& dir, const ShortText& program) {
  return dir + WorkFileName(program, ProcessNumber(), UnguessableNumber());
}

bool CreateWorkFile(TextWriter& work, const Directory& tmp, const ShortText& dir, const ShortText& program,
                    ShortText& path, std::string& name, int* why, std::string* unowned) {
  int err = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const ShortText drawn = WorkFileName(program, ProcessNumber(), UnguessableNumber());
    name = drawn.str();
    path = dir + drawn;
    // Cut to fit, the path would name another file.
    if (dir.size() + drawn.size() > ShortText::kCapacity) {
      // Each draw has the same length, so trying again could not help.
      err = ENAMETOOLONG;
      break;
    }
    CreateOptions options;
    options.exclusive = true;
    options.private_mode = true;
    SignalsDeferred deferred;  // created and registered as one step
    if (CreateTextForWriting(work, tmp, name, options, &err)) {
      std::string reason;
      if (RemoveLockedWhenRunEnds(tmp, name, &reason)) return true;
      work = TextWriter();
      RemoveNameQuietly(tmp, name);
      if (why) *why = 0;
      if (unowned) *unowned = reason;
      return false;
    }
    if (err != EEXIST) break;  // a name taken by someone else: draw another
  }
  // After sixteen taken names this is still EEXIST.
  if (why) *why = err;
  return false;
}

void RemoveWorkFilesOfDeadRuns(const Directory& tmp, const ShortText& program) {
  std::vector<std::string> names;
  int err = 0;
  if (!ListNames(tmp, &names, &err)) return;
  for (const std::string& name : names) {
    const unsigned long process = ProcessOfWorkFileName(name, program.str());
    // A number since reused by another live process spares the file until that process ends.
    if (process == 0 || OtherProcessIsRunning(process)) continue;
    if (!IsOwnRegularName(tmp, name) || NameIsLocked(tmp, name)) continue;
    RemoveName(tmp, name, &err);  // a refusal leaves it for another time
  }
}
