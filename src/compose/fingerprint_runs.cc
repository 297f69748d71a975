#include "compose/fingerprint_runs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "os/unnamed_file.h"

namespace {

using Entry = FingerprintRuns::Entry;

constexpr std::uint64_t kWordMultiplier = 0x9E3779B97F4A7C15ull;

bool Before(const Entry& a, const Entry& b) {
  return a.fingerprint < b.fingerprint || (a.fingerprint == b.fingerprint && a.item < b.item);
}

void InsertionSort(Entry* a, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    const Entry e = a[i];
    std::size_t j = i;
    for (; j > 0 && Before(e, a[j - 1]); --j) a[j] = a[j - 1];
    a[j] = e;
  }
}

constexpr int kPartitionBits = 13;
constexpr std::size_t kPartitions = std::size_t{1} << kPartitionBits;
constexpr int kPartitionShift = 64 - kPartitionBits;

std::size_t PartitionOf(const Entry& e) { return static_cast<std::size_t>(e.fingerprint >> kPartitionShift); }

// In place by the fingerprints' top bits (what a run is ordered by); `start`
// gets where each partition begins, and n at the end.
void PartitionEntries(Entry* a, std::size_t n, std::vector<std::uint32_t>& start) {
  start.assign(kPartitions + 1, 0);
  for (std::size_t i = 0; i < n; ++i) ++start[PartitionOf(a[i]) + 1];
  for (std::size_t b = 0; b < kPartitions; ++b) start[b + 1] += start[b];
  std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
  for (std::size_t b = 0; b < kPartitions; ++b) {
    while (next[b] < start[b + 1]) {
      const std::size_t d = PartitionOf(a[next[b]]);
      if (d == b) {
        ++next[b];
      } else {
        std::swap(a[next[b]], a[next[d]++]);
      }
    }
  }
}

// By fingerprint, then item: partitioned (the fingerprints are spread, so
// that leaves a few entries a partition), then each partition sorted.
void SortEntries(Entry* a, std::size_t n) {
  if (n < 256) {
    std::sort(a, a + n, Before);
    return;
  }
  std::vector<std::uint32_t> start;
  PartitionEntries(a, n, start);
  for (std::size_t b = 0; b < kPartitions; ++b) {
    const std::size_t size = start[b + 1] - start[b];
    if (size < 32) {
      InsertionSort(a + start[b], size);
    } else {
      std::sort(a + start[b], a + start[b + 1], Before);
    }
  }
}

// The merged entries, one fingerprint's after another (each in item order):
// the earliest second item of a fingerprint not passed.
struct RepeatScan {
  std::uint64_t limit;
  const std::vector<std::uint64_t>& passed;
  FingerprintRuns::Repeat* best;
  std::uint64_t fingerprint = 0, first = 0, seen = 0;

  void Take(const Entry& e) {
    if (e.item > limit) return;
    if (seen != 0 && e.fingerprint == fingerprint) {
      if (++seen == 2 && (best->second == 0 || e.item < best->second) &&
          !std::binary_search(passed.begin(), passed.end(), e.fingerprint)) {
        *best = {first, e.item, e.fingerprint};
      }
      return;
    }
    fingerprint = e.fingerprint;
    first = e.item;
    seen = 1;
  }
};

bool ReadEntries(int fd, std::uint64_t offset, Entry* to, std::size_t count, int* err) {
  char* at = reinterpret_cast<char*>(to);
  std::size_t want = count * sizeof(Entry);
  std::uint64_t from = offset * sizeof(Entry);
  while (want > 0) {
    std::size_t got = 0;
    if (!ReadSomeAt(fd, from, at, want, &got, err)) return false;
    if (got == 0) {
      *err = EIO;  // the file is shorter than what was written to it
      return false;
    }
    at += got;
    want -= got;
    from += got;
  }
  return true;
}

bool WriteEntries(int fd, const Entry* from, std::size_t count, int* err) {
  return WriteAll(fd, std::string_view(reinterpret_cast<const char*>(from), count * sizeof(Entry)), err);
}

}  // namespace

FingerprintRuns::FingerprintRuns(const Directory* scratch_dir, std::size_t held, std::size_t fan_in)
    : scratch_dir_(scratch_dir), held_limit_(std::max<std::size_t>(held, 2)), fan_in_(std::max<std::size_t>(fan_in, 2)) {}

FingerprintRuns::~FingerprintRuns() {
  int ignored = 0;  // a scratch file read no more: nothing of it is kept
  if (fd_ >= 0) CloseFile(fd_, &ignored);
}

bool FingerprintRuns::Fail(int err) {
  if (failure_ == 0) failure_ = err != 0 ? err : EIO;
  std::vector<Entry>().swap(held_);
  return false;
}

void FingerprintRuns::Add(std::uint64_t fingerprint) {
  ++items_;
  if (failure_ != 0 || finished_) return;
  if (scratch_dir_ != nullptr && held_.capacity() < held_limit_) held_.reserve(held_limit_);
  held_.push_back({fingerprint, items_});
  if (scratch_dir_ != nullptr && held_.size() >= held_limit_) Spill();
}

bool FingerprintRuns::Spill() {
  int err = 0;
  if (fd_ < 0 && (fd_ = CreateUnnamedFile(*scratch_dir_, &err)) < 0) return Fail(err);
  PartitionEntries(held_.data(), held_.size(), partition_starts_);
  if (!WriteEntries(fd_, held_.data(), held_.size(), &err)) return Fail(err);
  runs_.push_back({file_entries_, held_.size()});
  file_entries_ += held_.size();
  held_.clear();
  return true;
}

// A run read a block at a time, from any place in it.
struct FingerprintRuns::Cursor {
  Entry* block = nullptr;
  std::size_t room = 0, at = 0, end = 0;
  std::uint64_t offset = 0, left = 0;  // in entries: the next block's, and what is still to read
  std::uint64_t place() const { return offset - (end - at); }
  void Seek(std::uint64_t to) {
    left += offset - to;
    offset = to;
    at = end = 0;
  }
};

bool FingerprintRuns::OpenCursors(const Run* runs, std::size_t count, std::vector<Cursor>& cursors) {
  // held_'s room is the merge's: a block for each run.
  const std::size_t room = std::max<std::size_t>(held_limit_ / count, 1);
  if (held_.capacity() < room * count) held_.reserve(room * count);
  cursors.assign(count, Cursor{});
  for (std::size_t i = 0; i < count; ++i) {
    cursors[i].block = held_.data() + i * room;
    cursors[i].room = room;
    cursors[i].offset = runs[i].offset;
    cursors[i].left = runs[i].size;
  }
  return true;
}

const FingerprintRuns::Entry* FingerprintRuns::Next(Cursor& c, std::size_t partition) {
  if (c.at == c.end) {
    if (c.left == 0) return nullptr;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(c.room, c.left));
    if (int err = 0; !ReadEntries(fd_, c.offset, c.block, n, &err)) {
      if (failure_ == 0) failed_reading_ = true;
      Fail(err);
      return nullptr;
    }
    c.at = 0;
    c.end = n;
    c.offset += n;
    c.left -= n;
  }
  const Entry* e = &c.block[c.at];
  if (PartitionOf(*e) != partition) return nullptr;
  ++c.at;
  return e;
}

bool FingerprintRuns::Concatenate(const Run* runs, std::size_t count) {
  std::vector<Cursor> cursors;
  OpenCursors(runs, count, cursors);
  out_.resize(std::max<std::size_t>(held_limit_ / fan_in_, 1));
  const std::uint64_t merged_offset = file_entries_;
  std::uint64_t merged = 0;
  std::size_t used = 0;
  int err = 0;
  for (std::size_t p = 0; p < kPartitions; ++p) {
    for (Cursor& c : cursors) {
      while (const Entry* e = Next(c, p)) {
        out_[used++] = *e;
        if (used == out_.size()) {
          if (!WriteEntries(fd_, out_.data(), used, &err)) return Fail(err);
          merged += used;
          used = 0;
        }
      }
      if (failure_ != 0) return false;
    }
  }
  if (used > 0 && !WriteEntries(fd_, out_.data(), used, &err)) return Fail(err);
  merged += used;
  file_entries_ += merged;
  runs_.push_back({merged_offset, merged});
  return true;
}

// One partition's (or part of one's) fingerprints at a time in a small table,
// each with its two earliest items; the earliest second item is the answer.
bool FingerprintRuns::Search(std::uint64_t limit, const std::vector<std::uint64_t>& passed, Repeat* repeat) {
  constexpr int kTableBits = 11;
  constexpr std::size_t kTableSize = std::size_t{1} << kTableBits;
  std::vector<Cursor> cursors;
  OpenCursors(runs_.data(), runs_.size(), cursors);
  if (table_.size() != kTableSize) table_.assign(kTableSize, Slot{});
  std::vector<std::uint64_t> starts(cursors.size());
  std::size_t distinct = 0;
  // Takes e into the table; false when the table is half full.
  auto take = [&](const Entry& e) {
    for (std::size_t i = static_cast<std::size_t>((e.fingerprint * kWordMultiplier) >> (64 - kTableBits));;
         i = (i + 1) & (kTableSize - 1)) {
      Slot& slot = table_[i];
      if (slot.round != round_) {
        if (distinct == kTableSize / 2) return false;
        ++distinct;
        slot = {e.fingerprint, e.item, 0, round_};
        return true;
      }
      if (slot.fingerprint != e.fingerprint) continue;
      if (e.item < slot.first) {
        slot.second = slot.first;
        slot.first = e.item;
      } else if (slot.second == 0 || e.item < slot.second) {
        slot.second = e.item;
      }
      if ((repeat->second == 0 || slot.second < repeat->second) &&
          !std::binary_search(passed.begin(), passed.end(), slot.fingerprint)) {
        *repeat = {slot.first, slot.second, slot.fingerprint};
      }
      return true;
    }
  };
  for (std::size_t p = 0; p < kPartitions; ++p) {
    for (std::size_t r = 0; r < cursors.size(); ++r) starts[r] = cursors[r].place();
    // A partition with more fingerprints than the table holds (only names
    // chosen to collide make one) is taken in parts by its next bits, each
    // part present in turn.
    bool first_reading = true;
    for (int bits = 0; bits <= kPartitionShift; ++bits) {
      const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
      bool full = false;
      for (std::uint64_t part = 0;;) {
        if (!first_reading) {
          for (std::size_t r = 0; r < cursors.size(); ++r) cursors[r].Seek(starts[r]);
        }
        first_reading = false;
        ++round_;
        distinct = 0;
        std::uint64_t next_part = part;  // none after this one
        for (Cursor& c : cursors) {
          while (const Entry* e = Next(c, p)) {
            if (e->item > limit) continue;
            const std::uint64_t of = bits == 0 ? 0 : (e->fingerprint >> (kPartitionShift - bits)) & mask;
            if (of != part) {
              if (of > part && (next_part == part || of < next_part)) next_part = of;
              continue;
            }
            if (!take(*e)) {
              full = true;
              break;
            }
          }
          if (failure_ != 0) return false;
          if (full) break;
        }
        if (full || next_part == part) break;
        part = next_part;
      }
      if (!full) break;
    }
    // Every cursor is past the partition now: each read it to its end last.
  }
  return true;
}

bool FingerprintRuns::EarliestRepeat(std::uint64_t limit, const std::vector<std::uint64_t>& passed, Repeat* repeat,
                                     int* err) {
  *repeat = {};
  if (limit == 0) limit = std::numeric_limits<std::uint64_t>::max();
  if (!finished_ && failure_ == 0) {
    finished_ = true;
    if (fd_ < 0) {
      SortEntries(held_.data(), held_.size());
    } else if (held_.empty() || Spill()) {
      // More runs than are merged at once: merged into fewer, a pass at a time.
      while (runs_.size() > fan_in_ && failure_ == 0) {
        std::vector<Run> pass;
        pass.swap(runs_);
        for (std::size_t i = 0; i < pass.size() && failure_ == 0; i += fan_in_) {
          const std::size_t n = std::min(fan_in_, pass.size() - i);
          if (n == 1) {
            runs_.push_back(pass[i]);
          } else {
            Concatenate(pass.data() + i, n);
          }
        }
      }
      std::vector<Entry>().swap(out_);
    }
  }
  if (failure_ == 0 && fd_ >= 0) Search(limit, passed, repeat);
  if (failure_ == 0 && fd_ < 0) {
    RepeatScan scan{limit, passed, repeat};
    for (const Entry& e : held_) scan.Take(e);
  }
  if (failure_ != 0) {
    *repeat = {};
    *err = failure_;
    return false;
  }
  return true;
}
