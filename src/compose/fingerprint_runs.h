// The check that no name of a long list (the groups of a checkgroups list)
// comes twice, in memory that does not grow with the list: each name is kept
// as a 64-bit fingerprint with its place, up to a fixed number in memory, then
// in sorted runs in an unnamed scratch file beside the work file, which are
// merged (a bounded number at a time) to find the earliest place whose
// fingerprint came before. Equal fingerprints are only a candidate: the names
// decide (CheckgroupsList::Repeated reads them again).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "os/directory.h"

// A 64-bit fingerprint of a name: a multiply-mix over its 8-byte words, which
// spreads names well. Not a defence against names chosen to collide; equal
// fingerprints are confirmed by the names.
std::uint64_t NameFingerprint(std::string_view name);

class FingerprintRuns {
 public:
  // What is kept per item, in memory and in the runs.
  struct Entry {
    std::uint64_t fingerprint = 0, item = 0;
  };
  // Items held in memory before they go to a run (16 bytes each: 512 KiB),
  // and runs merged at once (each read through held / fan_in entries).
  static constexpr std::size_t kHeld = 32 * 1024;
  static constexpr std::size_t kFanIn = 64;

  // Runs go to an unnamed file made in `scratch_dir` (kept by the caller for
  // as long as this lives); without one every item stays in memory.
  explicit FingerprintRuns(const Directory* scratch_dir = nullptr, std::size_t held = kHeld,
                           std::size_t fan_in = kFanIn);
  ~FingerprintRuns();
  FingerprintRuns(const FingerprintRuns&) = delete;
  FingerprintRuns& operator=(const FingerprintRuns&) = delete;

  // The next item's fingerprint (item 1 first). Not after EarliestRepeat.
  void Add(std::uint64_t fingerprint);
  std::uint64_t items() const { return items_; }
  // True once a run was written (a sequence larger than the memory held).
  bool spilled() const { return fd_ >= 0; }

  // The earliest repeat among items 1..`limit` (0: all): the smallest
  // `second` whose fingerprint an earlier item had, that fingerprint being
  // none of `passed` (sorted ascending), and `first` the first item with it;
  // all 0 when there is none. May be asked again (with more passed). False,
  // with the errno in *err, when the scratch file could not be made, written
  // or read, now or at an Add: the answer would be no answer.
  struct Repeat {
    std::uint64_t first = 0, second = 0, fingerprint = 0;
  };
  bool EarliestRepeat(std::uint64_t limit, const std::vector<std::uint64_t>& passed, Repeat* repeat, int* err);

 private:
  struct Run {
    std::uint64_t offset = 0, size = 0;  // in entries, in the scratch file
  };
  bool Spill();                                    // sorts held_ and appends it as a run
  bool MergeRuns(const Run* runs, std::size_t count, bool to_file, std::uint64_t limit,
                 const std::vector<std::uint64_t>& passed, Repeat* repeat);
  bool Fail(int err);

  const Directory* scratch_dir_;
  std::size_t held_limit_, fan_in_;
  std::vector<Entry> held_;
  std::vector<Entry> out_;  // a merge pass's output block
  std::vector<Run> runs_;
  std::uint64_t items_ = 0;
  std::uint64_t file_entries_ = 0;
  int fd_ = -1;
  int failure_ = 0;
  bool finished_ = false;  // no more items: held_ sorted, or spilled and its room the merge's
};
