#include "compose/fingerprint_runs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "support/tool_runner.h"

namespace {

using Repeat = FingerprintRuns::Repeat;

// The plain definition: the first item whose fingerprint (none of `passed`)
// an earlier item among the first `limit` had.
Repeat EarliestByLookup(const std::vector<std::uint64_t>& items, std::uint64_t limit,
                        const std::vector<std::uint64_t>& passed) {
  std::unordered_map<std::uint64_t, std::uint64_t> first;
  for (std::uint64_t k = 1; k <= items.size() && (limit == 0 || k <= limit); ++k) {
    const std::uint64_t f = items[k - 1];
    if (std::binary_search(passed.begin(), passed.end(), f)) continue;
    const auto [at, fresh] = first.emplace(f, k);
    if (!fresh) return {at->second, k, f};
  }
  return {};
}

class FingerprintRunsTest : public SiteRootTest {
 protected:
  void SetUp() override {
    SiteRootTest::SetUp();
    int err = 0;
    ASSERT_TRUE(OpenHostDirectory(site.root(), dir, &err)) << err;
  }
  Directory dir;
};

}  // namespace

// Names a list holds get fingerprints of their own: no two of a large set of
// names that differ in one byte, one digit or their length agree.
TEST(NameFingerprint, SpreadsNamesThatDifferLittle) {
  std::unordered_set<std::uint64_t> seen;
  std::size_t names = 0;
  for (int i = 0; i < 300000; ++i) {
    seen.insert(NameFingerprint("fj.comp.lang.g" + std::to_string(i)));
    ++names;
  }
  const std::string base = "japan.comp.sys.mac.hardware.questions.x";
  for (std::size_t length = 0; length <= base.size(); ++length) {
    std::string name = base.substr(0, length);
    seen.insert(NameFingerprint(name));
    ++names;
    for (std::size_t at = 0; at < length; ++at) {
      std::string changed = name;
      changed[at] ^= 0x01;
      seen.insert(NameFingerprint(changed));
      ++names;
    }
  }
  EXPECT_EQ(seen.size(), names);
  EXPECT_EQ(NameFingerprint("fj.news"), NameFingerprint(std::string("fj.news.x").substr(0, 7)));
}

// The fold by 32-bit parts (the build without a 128-bit integer) is the
// 128-bit product's.
TEST(NameFingerprint, TheFoldByPartsIsTheWideProducts) {
  std::mt19937_64 random(4);
  const std::uint64_t edges[] = {0, 1, 0xFFFFFFFFull, 0x100000000ull, ~0ull, 0x8000000000000000ull};
  for (const std::uint64_t a : edges) {
    for (const std::uint64_t b : edges) EXPECT_EQ(fingerprint_detail::FoldByParts(a, b), fingerprint_detail::Fold(a, b));
  }
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t a = random(), b = random();
    ASSERT_EQ(fingerprint_detail::FoldByParts(a, b), fingerprint_detail::Fold(a, b)) << a << " " << b;
  }
}

// Sizes on both sides of the memory bound and of the merge's fan-in (runs
// merged in one pass, in two, in three), fingerprints drawn at random with
// repeats planted, against the plain definition.
TEST_F(FingerprintRunsTest, FindsTheEarliestRepeatAsALookupWouldAtEverySize) {
  constexpr std::size_t kHeld = 16, kFanIn = 3;
  struct Case {
    std::size_t items;
    std::uint64_t range;  // fingerprints drawn below it (0: any 64-bit value)
    std::vector<std::pair<std::size_t, std::size_t>> planted;  // item b takes item a's fingerprint
    int zero_top_bits = 0;  // fingerprints that agree in their top bits (more than a partition's table holds)
  };
  const std::vector<Case> cases = {
      {0, 0, {}},
      {1, 0, {}},
      {kHeld - 1, 0, {{3, 9}}},
      {kHeld, 0, {}},
      {kHeld + 1, 0, {{1, kHeld + 1}}},
      {kHeld * kFanIn, 0, {{5, 40}, {2, 47}}},
      {kHeld * kFanIn + 1, 0, {{kHeld * kFanIn, kHeld * kFanIn + 1}}},
      {kHeld * kFanIn * kFanIn + 5, 0, {{100, 140}, {7, 141}}},
      {kHeld * kFanIn * kFanIn * kFanIn + 7, 0, {{400, 431}}},
      {1000, 0, {}},
      {1000, 300, {}},  // many repeats of many fingerprints
      {1000, 1, {}},    // one fingerprint throughout
      {5000, 0, {{10, 4000}}, 13},
      {3000, 0, {{2999, 3000}}, 30},
      {3000, 0, {}, 40},
  };
  std::mt19937_64 random(20261220);
  for (const Case& c : cases) {
    std::vector<std::uint64_t> items(c.items);
    for (std::uint64_t& f : items) f = (c.range == 0 ? random() : random() % c.range) >> c.zero_top_bits;
    for (const auto& [a, b] : c.planted) items[b - 1] = items[a - 1];
    for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{c.items / 2}, std::uint64_t{c.items}}) {
      SCOPED_TRACE(std::to_string(c.items) + " items, range " + std::to_string(c.range) + ", top bits 0: " +
                   std::to_string(c.zero_top_bits) + ", limit " + std::to_string(limit));
      FingerprintRuns runs(&dir, kHeld, kFanIn);
      for (const std::uint64_t f : items) runs.Add(f);
      EXPECT_EQ(runs.spilled(), c.items >= kHeld);
      std::vector<std::uint64_t> passed;
      // Asked again with each repeat found set aside, as when two names share one.
      for (int ask = 0; ask < 4; ++ask) {
        Repeat got;
        int err = 0;
        ASSERT_TRUE(runs.EarliestRepeat(limit, passed, &got, &err)) << err;
        const Repeat want = EarliestByLookup(items, limit, passed);
        EXPECT_EQ(got.second, want.second) << "ask " << ask;
        EXPECT_EQ(got.first, want.first) << "ask " << ask;
        if (want.second == 0) break;
        EXPECT_EQ(got.fingerprint, want.fingerprint);
        passed.insert(std::upper_bound(passed.begin(), passed.end(), want.fingerprint), want.fingerprint);
      }
      // The runs are in a file without a name: nothing is left in the directory.
      EXPECT_EQ(site.List("."), std::vector<std::string>{});
    }
  }
}

// Without a directory everything stays in memory; a sequence within the
// bound makes no file even with one.
TEST_F(FingerprintRunsTest, ASequenceWithinTheBoundMakesNoFile) {
  FingerprintRuns kept(&dir);
  for (std::uint64_t i = 0; i + 2 < FingerprintRuns::kHeld; ++i) kept.Add(NameFingerprint("g" + std::to_string(i)));
  kept.Add(NameFingerprint("g17"));
  Repeat got;
  int err = 0;
  ASSERT_TRUE(kept.EarliestRepeat(0, {}, &got, &err));
  EXPECT_FALSE(kept.spilled());
  EXPECT_EQ(got.first, 18u);
  EXPECT_EQ(got.second, FingerprintRuns::kHeld - 1);
}

// A scratch file that cannot be written (the file size limit here, as a full
// disk) is a failure with its errno, at once and when asked: never "no repeat".
TEST_F(FingerprintRunsTest, AScratchFileThatCannotBeWrittenIsAFailure) {
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 40 * sizeof(FingerprintRuns::Entry);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  FingerprintRuns runs(&dir, 16, 4);
  for (int i = 0; i < 200; ++i) runs.Add(static_cast<std::uint64_t>(i));
  Repeat got{1, 2, 3};
  int err = 0;
  const bool answered = runs.EarliestRepeat(0, {}, &got, &err);
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(answered);
  EXPECT_EQ(err, EFBIG);
  EXPECT_FALSE(runs.failed_reading());
  EXPECT_EQ(got.second, 0u);
  EXPECT_EQ(site.List("."), std::vector<std::string>{});
}
