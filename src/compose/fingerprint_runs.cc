#include "compose/fingerprint_runs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <unistd.h>

#include "base/padded_load.h"
#include "os/unnamed_file.h"

namespace {

using Entry = FingerprintRuns::Entry;

constexpr std::uint64_t kWordMultiplier = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kLengthMultiplier = 0xC2B2AE3D27D4EB4Full;

std::uint64_t MixWord(std::uint64_t h, std::uint64_t word) {
  h = (h ^ word) * kWordMultiplier;
  return h ^ (h >> 32);
}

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

// By fingerprint, then item: in place, its top bits first (the fingerprints
// are spread, so that leaves a few entries a bucket), then each bucket.
void SortEntries(Entry* a, std::size_t n) {
  constexpr int kBits = 13;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  constexpr int kShift = 64 - kBits;
  if (n < 256) {
    std::sort(a, a + n, Before);
    return;
  }
  std::vector<std::uint32_t> start(kBuckets + 1), next(kBuckets);
  for (std::size_t i = 0; i < n; ++i) ++start[(a[i].fingerprint >> kShift) + 1];
  for (std::size_t b = 0; b < kBuckets; ++b) start[b + 1] += start[b];
  std::copy(start.begin(), start.end() - 1, next.begin());
  for (std::size_t b = 0; b < kBuckets; ++b) {
    while (next[b] < start[b + 1]) {
      const std::size_t d = a[next[b]].fingerprint >> kShift;
      if (d == b) {
        ++next[b];
      } else {
        std::swap(a[next[b]], a[next[d]++]);
      }
    }
  }
  for (std::size_t b = 0; b < kBuckets; ++b) {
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

// A run read a block at a time.
struct Cursor {
  Entry* block = nullptr;
  std::size_t room = 0, at = 0, end = 0;
  std::uint64_t offset = 0, left = 0;  // in entries, not read yet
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

bool Refill(int fd, Cursor& c, int* err) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(c.room, c.left));
  if (!ReadEntries(fd, c.offset, c.block, n, err)) return false;
  c.at = 0;
  c.end = n;
  c.offset += n;
  c.left -= n;
  return true;
}

bool WriteEntries(int fd, const Entry* from, std::size_t count, int* err) {
  return WriteAll(fd, std::string_view(reinterpret_cast<const char*>(from), count * sizeof(Entry)), err);
}

}  // namespace

std::uint64_t NameFingerprint(std::string_view name) {
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  std::size_t left = name.size();
  std::uint64_t h = (name.size() + 1) * kLengthMultiplier;
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = MixWord(h, word);
  }
  if (left > 0) h = MixWord(h, LoadPadded16(p, left).low);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

FingerprintRuns::FingerprintRuns(const Directory* scratch_dir, std::size_t held, std::size_t fan_in)
    : scratch_dir_(scratch_dir), held_limit_(std::max<std::size_t>(held, 2)), fan_in_(std::max<std::size_t>(fan_in, 2)) {}

FingerprintRuns::~FingerprintRuns() {
  if (fd_ >= 0) close(fd_);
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
  SortEntries(held_.data(), held_.size());
  if (!WriteEntries(fd_, held_.data(), held_.size(), &err)) return Fail(err);
  runs_.push_back({file_entries_, held_.size()});
  file_entries_ += held_.size();
  held_.clear();
  return true;
}

bool FingerprintRuns::MergeRuns(const Run* runs, std::size_t count, bool to_file, std::uint64_t limit,
                                const std::vector<std::uint64_t>& passed, Repeat* repeat) {
  int err = 0;
  // held_'s room is the merge's: a block for each run.
  const std::size_t room = std::max<std::size_t>(held_limit_ / count, 1);
  if (held_.capacity() < room * count) held_.reserve(room * count);
  std::vector<Cursor> cursors(count);
  // A heap of the runs by their next entry: the top's replaced and sifted
  // down once per entry.
  std::vector<std::uint32_t> heap;
  heap.reserve(count);
  auto next_of = [&](std::uint32_t c) -> const Entry& { return cursors[c].block[cursors[c].at]; };
  auto sift_down = [&](std::size_t i) {
    const std::size_t n = heap.size();
    const std::uint32_t moving = heap[i];
    const Entry& e = next_of(moving);
    for (;;) {
      std::size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && Before(next_of(heap[child + 1]), next_of(heap[child]))) ++child;
      if (!Before(next_of(heap[child]), e)) break;
      heap[i] = heap[child];
      i = child;
    }
    heap[i] = moving;
  };
  for (std::size_t i = 0; i < count; ++i) {
    Cursor& c = cursors[i];
    c.block = held_.data() + i * room;
    c.room = room;
    c.offset = runs[i].offset;
    c.left = runs[i].size;
    if (!Refill(fd_, c, &err)) return Fail(err);
    if (c.end > 0) heap.push_back(static_cast<std::uint32_t>(i));
  }
  for (std::size_t i = heap.size() / 2; i-- > 0;) sift_down(i);
  RepeatScan scan{limit, passed, repeat};
  const std::uint64_t merged_offset = file_entries_;
  std::uint64_t merged = 0;
  if (to_file) out_.resize(std::max<std::size_t>(held_limit_ / fan_in_, 1));
  std::size_t out_used = 0;
  while (!heap.empty()) {
    const std::uint32_t c = heap.front();
    const Entry e = next_of(c);
    if (to_file) {
      out_[out_used++] = e;
      if (out_used == out_.size()) {
        if (!WriteEntries(fd_, out_.data(), out_used, &err)) return Fail(err);
        merged += out_used;
        out_used = 0;
      }
    } else {
      scan.Take(e);
    }
    Cursor& cursor = cursors[c];
    if (++cursor.at == cursor.end) {
      if (cursor.left == 0) {
        heap.front() = heap.back();
        heap.pop_back();
        if (heap.empty()) break;
      } else if (!Refill(fd_, cursor, &err)) {
        return Fail(err);
      }
    }
    sift_down(0);
  }
  if (to_file) {
    if (out_used > 0 && !WriteEntries(fd_, out_.data(), out_used, &err)) return Fail(err);
    merged += out_used;
    file_entries_ += merged;
    runs_.push_back({merged_offset, merged});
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
            MergeRuns(pass.data() + i, n, true, 0, passed, repeat);
          }
        }
      }
      std::vector<Entry>().swap(out_);
    }
  }
  if (failure_ == 0 && fd_ >= 0) MergeRuns(runs_.data(), runs_.size(), false, limit, passed, repeat);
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
