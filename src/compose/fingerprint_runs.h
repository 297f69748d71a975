// The check that no name of a long list (the groups of a checkgroups list)
// comes twice, in memory that does not grow with the list: each name is kept
// as a 64-bit fingerprint with its place, up to a fixed number in memory, then
// in runs in an unnamed scratch file beside the work file, each ordered by
// the fingerprints' top 13 bits. The runs are read together (a bounded number
// at a time, fewer made of more first), one such partition after another,
// each partition's fingerprints in a small table: the earliest place whose
// fingerprint came before is the answer. Equal fingerprints are only a
// candidate: the names decide (CheckgroupsList::Repeated reads them again).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/padded_load.h"
#include "os/directory.h"

namespace fingerprint_detail {
// The two halves of the 128-bit product a x b, folded into one word: by
// 32-bit parts, for the compilers without a 128-bit integer.
inline std::uint64_t FoldByParts(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a_low = a & 0xFFFFFFFFu, a_high = a >> 32, b_low = b & 0xFFFFFFFFu, b_high = b >> 32;
  const std::uint64_t low = a_low * b_low, middle1 = a_high * b_low, middle2 = a_low * b_high;
  const std::uint64_t carry = ((low >> 32) + (middle1 & 0xFFFFFFFFu) + (middle2 & 0xFFFFFFFFu)) >> 32;
  const std::uint64_t high = a_high * b_high + (middle1 >> 32) + (middle2 >> 32) + carry;
  return (a * b) ^ high;
}
#ifdef __SIZEOF_INT128__
__extension__ using Wide = unsigned __int128;
inline std::uint64_t Fold(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}
#else
inline std::uint64_t Fold(std::uint64_t a, std::uint64_t b) { return FoldByParts(a, b); }
#endif
inline constexpr std::uint64_t kKeys[4] = {0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull, 0x8EBC6AF09C88C6E3ull,
                                           0x589965CC75374CC3ull};
}  // namespace fingerprint_detail

// A 64-bit fingerprint of a name: its 16-byte blocks (the last padded with
// zero bytes) each folded in by one 64 x 64 -> 128-bit multiply, which
// spreads names well. Not a defence against names chosen to collide; equal
// fingerprints are confirmed by the names.
inline std::uint64_t NameFingerprint(std::string_view name) {
  using fingerprint_detail::Fold;
  using fingerprint_detail::kKeys;
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  std::size_t left = name.size();
  std::uint64_t h = kKeys[0] ^ name.size();
  for (; left > 16; p += 16, left -= 16) {
    std::uint64_t low, high;
    std::memcpy(&low, p, 8);
    std::memcpy(&high, p + 8, 8);
    h = Fold(low ^ kKeys[1], high ^ h ^ kKeys[2]);
  }
  PaddedBlock last;
  if (left == 16) {
    std::memcpy(&last.low, p, 8);
    std::memcpy(&last.high, p + 8, 8);
  } else if (left > 0) {
    last = LoadPadded16(p, left);
  }
  h = Fold(last.low ^ kKeys[1], last.high ^ h ^ kKeys[2]);
  return Fold(h ^ kKeys[3], name.size() ^ kKeys[0]);
}

class FingerprintRuns {
 public:
  // What is kept per item, in memory and in the runs.
  struct Entry {
    std::uint64_t fingerprint = 0, item = 0;
  };
  // Items held in memory before they go to a run (16 bytes each: 512 KiB),
  // and runs read together (each through held / fan_in entries or more).
  static constexpr std::size_t kHeld = 32 * 1024;
  static constexpr std::size_t kFanIn = 256;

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
  // After such a failure: true when it was a read of the scratch file, not its making or a write.
  bool failed_reading() const { return failed_reading_; }

 private:
  struct Run {
    std::uint64_t offset = 0, size = 0;  // in entries, in the scratch file
  };
  struct Cursor;
  struct Slot {
    std::uint64_t fingerprint = 0, first = 0, second = 0;
    std::uint64_t round = 0;  // the slot is empty unless it is the current round's
  };
  bool Spill();  // orders held_ by partition and appends it as a run
  bool OpenCursors(const Run* runs, std::size_t count, std::vector<Cursor>& cursors);
  const Entry* Next(Cursor& c, std::size_t partition);  // its next entry while of that partition
  bool Concatenate(const Run* runs, std::size_t count);  // one run of them, partition by partition
  bool Search(std::uint64_t limit, const std::vector<std::uint64_t>& passed, Repeat* repeat);
  bool Fail(int err);

  const Directory* scratch_dir_;
  std::size_t held_limit_, fan_in_;
  std::vector<Entry> held_;
  std::vector<Entry> out_;  // a merge pass's output block
  std::vector<std::uint32_t> partition_starts_;
  std::vector<Slot> table_;
  std::uint64_t round_ = 0;
  std::vector<Run> runs_;
  std::uint64_t items_ = 0;
  std::uint64_t file_entries_ = 0;
  int fd_ = -1;
  int failure_ = 0;
  bool failed_reading_ = false;
  bool finished_ = false;  // no more items: held_ sorted, or spilled and its room the runs' blocks
};
