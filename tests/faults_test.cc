// Faults through the built binary: a full disk at each write point in turn,
// and runs killed at random moments. Whatever stops a run, a queued envelope
// always has its complete .txt, the number file holds a number whose pair is
// complete, and the next run queues normally without touching earlier pairs.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

constexpr char kSignatureEnd[] = "-- end of the signature";

// Complete: ends with a line end, its last line is the signature's last
// line, and its Lines header counts the lines after the article's header.
testing::AssertionResult CompleteText(const std::string& bytes) {
  if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) {
    return testing::AssertionFailure() << "does not end with CR LF (" << bytes.size() << " bytes)";
  }
  Lines lines = SplitCrLf(bytes);
  if (lines.back() != std::string("N") + kSignatureEnd) {
    return testing::AssertionFailure() << "last line is \"" << lines.back() << "\"";
  }
  std::size_t i = 0;
  while (i < lines.size() && !lines[i].empty()) ++i;  // the mail header
  while (i < lines.size() && !lines[i].starts_with("NLines: ")) ++i;
  if (i + 1 >= lines.size() || lines[i + 1] != "N") return testing::AssertionFailure() << "no Lines header";
  long counted = static_cast<long>(lines.size() - (i + 2));
  long stated = std::stol(lines[i].substr(8));
  if (counted != stated) return testing::AssertionFailure() << "Lines says " << stated << ", " << counted << " follow";
  return testing::AssertionSuccess();
}

// A body of `count` numbered lines of about 60 bytes.
std::string Body(int count) {
  Lines lines;
  for (int i = 0; i < count; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "body line %05d: the quick brown fox jumps over the lazy dog", i);
    lines.push_back(line);
  }
  return CrLf(lines);
}

void InstallSite(const TempSite& site, int body_lines) {
  site.InstallStandardSite();
  site.Write("spool/mqueue/sequence.seq", "41\r\n");
  site.Write("spool/news/lib/ORGAN", "Faults Inc.\r\n");
  site.Write("home/SIGNATUR", CrLf({"-- ", kSignatureEnd}));
  site.Write("body", Body(body_lines));
}

// `-n <group> -f \\body` on a fresh site of 50 body lines, the fault shim
// told by `variable` (TAVORIN_FAIL_SYNC, TAVORIN_KILL_AT_WRITE) which files
// to fail at.
ToolResult RunWithFaultAt(const TempSite& site, const std::string& group, const char* variable,
                          const std::string& files) {
  InstallSite(site, 50);
  ToolRun run{.args = {"-n", group, "-f", "\\body"}, .env = site.StandardEnv(),
              .preload = TAVORIN_WRITE_FAULT_SHIM, .timeout_ms = 20000};
  run.env[variable] = files;
  return site.Run(run);
}

// The files in `queue`: a temporary whose write failed is gone as well.
Lines QueueFiles(const TempSite& site, const std::string& queue) { return site.List("spool/" + queue); }

const std::string kDiskWriteError = Sjis("ディスク書き込みエラ−");

}  // namespace

// Each write point of a run in turn, with the file size limit (partial
// writes, EFBIG) for the work file and the .txt, and the shim (ENOSPC) for
// the files that are smaller than the work file. The real clock, not a frozen
// one: the clock library creates a file at start-up that a limit of 0 refuses.
TEST(FullDisk, EveryWritePointEndsWith101AndLeavesNoEnvelopeWithoutItsText) {
  constexpr int kBodyLines = 2500;  // about 160 KB: several flushes of the 64 KB buffer
  // A reference run gives the size of a complete .txt, and from it the size
  // of the work file: the body lines (after the article header's empty "N"
  // line) without their N (the body is ASCII, so nothing is converted).
  long work_size = 0, text_size = 0;
  {
    TempSite site;
    InstallSite(site, kBodyLines);
    ToolRun run{.args = {"-n", "local.faults", "-f", "\\body"}, .env = site.StandardEnv(), .timeout_ms = 20000};
    ASSERT_EQ(site.Run(run).status, 0);
    const std::string text = site.Read("spool/mqueue/42.txt");
    text_size = static_cast<long>(text.size());
    ASSERT_TRUE(CompleteText(text));
    const Lines lines = SplitCrLf(text);
    std::size_t i = 0;
    while (!lines[i].empty()) ++i;  // the mail header
    while (lines[i] != "N") ++i;    // the article header
    for (++i; i < lines.size(); ++i) work_size += static_cast<long>(lines[i].size()) - 1 + 2;
    ASSERT_GT(work_size, 70000);
    ASSERT_GT(text_size, work_size + kBodyLines);
  }

  // What a failing run leaves in the queue: nothing, or (a failure after the
  // pair was queued) the complete pair.
  enum class Left { kNothing, kCompletePair };
  struct Fault {
    std::string point;
    long size_limit;        // -1: none
    std::string fail_glob;  // TAVORIN_FAIL_WRITES for the shim; empty: no shim
    bool relay;
    std::string failing;    // the file the report names, from the site root
    Left left;
  };
  const std::vector<Fault> faults = {
      {"work file, nothing fits", 0, "", false, "tmp/tavorin.", Left::kNothing},
      {"work file, in its first lines", 300, "", false, "tmp/tavorin.", Left::kNothing},
      {"work file, after the first 64 KB", 70000, "", false, "tmp/tavorin.", Left::kNothing},
      {"work file, its last byte", work_size - 1, "", false, "tmp/tavorin.", Left::kNothing},
      {".txt, its first write", -1, "*/mqueue/*.txt.*.tmp", false, "spool/mqueue/42.txt.", Left::kNothing},
      {".txt, just past the work file's size", work_size + 1, "", false, "spool/mqueue/42.txt.", Left::kNothing},
      {".txt, its last byte", text_size - 1, "", false, "spool/mqueue/42.txt.", Left::kNothing},
      {".wrk", -1, "*/mqueue/*.wrk.*.tmp", false, "spool/mqueue/42.wrk.", Left::kNothing},
      {".wrk in the relay queue", -1, "*/rqueue/*.wrk.*.tmp", true, "spool/rqueue/42.wrk.", Left::kNothing},
      {"sequence file", -1, "*/mqueue/sequence.seq", false, "spool/mqueue/sequence.seq", Left::kCompletePair},
      {"sequence file after the relay queue", -1, "*/mqueue/sequence.seq", true, "spool/mqueue/sequence.seq",
       Left::kCompletePair},
  };
  std::map<std::string, int> injected;
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.point);
    TempSite site;
    InstallSite(site, kBodyLines);
    const std::string queue = f.relay ? "rqueue" : "mqueue";
    ToolRun run{.args = {"-n", "local.faults", "-f", "\\body"}, .env = site.StandardEnv(),
                .file_size_limit = f.size_limit, .timeout_ms = 20000};
    if (f.relay) run.args.push_back("-q");
    if (!f.fail_glob.empty()) {
      run.preload = TAVORIN_WRITE_FAULT_SHIM;
      run.env["TAVORIN_FAIL_WRITES"] = f.fail_glob;
    }
    ToolResult r = site.Run(run);
    ++injected[f.point.substr(0, f.point.find(','))];

    const bool queued = f.left == Left::kCompletePair;
    const bool work_file = f.point.starts_with("work file");
    const std::string reason = f.fail_glob.empty() ? "File too large" : "No space left on device";
    Lines out = {"tavorin: start"};
    if (!work_file) out.push_back("tavorin: Tavorin(newgroup) Send Procsess Now");
    if (queued) {
      // Queued is queued: the number that could not be stored is only said.
      EXPECT_EQ(r.status, 0);
      out.push_back("tavorin: end");
      EXPECT_TRUE(r.err.starts_with("tavorin: warning: the queue number was not stored: writing " +
                                    site.Path(f.failing)))
          << r.err;
      EXPECT_TRUE(r.err.ends_with(" failed: " + reason + "\n")) << r.err;
    } else {
      EXPECT_EQ(r.status, 101);
      out.push_back(kDiskWriteError);
      EXPECT_TRUE(r.err.starts_with("tavorin: run-time error 101: writing " + site.Path(f.failing))) << r.err;
      EXPECT_TRUE(r.err.ends_with(" failed: " + reason + "\n")) << r.err;
    }
    EXPECT_EQ(r.out, CrLf(out));

    // No partial file: not the text, not a temporary; only the lock file
    // shows that queueing began.
    const std::string txt = site.Read("spool/" + queue + "/42.txt");
    Lines expected = work_file ? Lines{} : Lines{"queue.lock"};
    if (queued) expected = {"42.txt", "42.wrk", "queue.lock"};
    if (f.relay) {
      expected.erase(std::remove(expected.begin(), expected.end(), "queue.lock"), expected.end());
    } else {
      expected.push_back("sequence.seq");
    }
    EXPECT_EQ(QueueFiles(site, queue), expected);
    if (queued) {
      EXPECT_TRUE(CompleteText(txt));
    }
    for (const std::string& n : site.List("spool/mqueue")) EXPECT_FALSE(n.ends_with(".tmp")) << n;
    // The number is stored only for a complete pair, and this one was not stored.
    EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");

    // The next run queues normally, on the first number nothing holds.
    const std::string pair42 = txt + site.Read("spool/" + queue + "/42.wrk");
    ToolRun next{.args = {"-n", "local.next", "-f", "\\body"}, .env = site.StandardEnv(),
                 .timeout_ms = 20000};
    if (f.relay) next.args.push_back("-q");
    ToolResult again = site.Run(next);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    const std::string number = queued ? "43" : "42";
    EXPECT_TRUE(CompleteText(site.Read("spool/" + queue + "/" + number + ".txt")));
    EXPECT_TRUE(site.Exists("spool/" + queue + "/" + number + ".wrk"));
    EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), number + "\r\n");
    if (number == "43") {
      EXPECT_EQ(site.Read("spool/" + queue + "/42.txt") + site.Read("spool/" + queue + "/42.wrk"), pair42);
    }
    EXPECT_EQ(site.List("tmp"), Lines{});
  }
  for (const auto& [point, count] : injected) std::cout << "[ faults   ] " << point << ": " << count << " injected\n";
}

// A sync the disk refuses (EIO) where the message is made durable: the text's
// or the envelope's leaves nothing queued (exit 5) and the number as it was;
// once the envelope has its name the message is queued, and the directory's
// or the number's refused sync is a warning.
TEST(FailedSync, BeforeTheEnvelopeNothingIsQueuedAfterItAWarning) {
  struct Point {
    const char* what;
    std::string glob;  // TAVORIN_FAIL_SYNC
    bool queued;
    std::string said;  // on standard error
    std::string number;  // in sequence.seq afterwards
  };
  const std::vector<Point> points = {
      {"the text", "*/mqueue/*.txt.*.tmp", false, "Input/output error", "41"},
      {"the envelope", "*/mqueue/*.wrk.*.tmp", false, "Input/output error", "41"},
      {"the queue directory", "*/spool/mqueue", true,
       "tavorin: warning: the queued pair may not survive a power cut: flushing", "42"},
      {"the number", "*/mqueue/sequence.seq", true, "tavorin: warning: the queue number was not stored", "42"},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(p.what);
    TempSite site;
    ToolResult r = RunWithFaultAt(site, "local.sync", "TAVORIN_FAIL_SYNC", p.glob);
    EXPECT_EQ(r.status, p.queued ? 0 : 5) << r.out << r.err;
    EXPECT_NE(r.err.find(p.said), std::string::npos) << r.err;
    const Lines expected = p.queued ? Lines{"42.txt", "42.wrk", "queue.lock", "sequence.seq"}
                                    : Lines{"queue.lock", "sequence.seq"};
    EXPECT_EQ(QueueFiles(site, "mqueue"), expected);
    if (p.queued) {
      EXPECT_TRUE(CompleteText(site.Read("spool/mqueue/42.txt")));
    }
    EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), p.number + "\r\n");
    EXPECT_EQ(site.List("tmp"), Lines{});
  }
}

// A run killed (SIGKILL) at each moment the queue's promises are about, by the
// fault shim at the first write of that file: whatever it leaves, a complete
// pair is never missing its text, and the next run clears the rest and queues
// on the first free number.
TEST(KilledRuns, AtEachWritePointLeaveNothingTheNextRunDoesNotClear) {
  struct Point {
    const char* what;
    std::string kill_at;  // TAVORIN_KILL_AT_WRITE
    Lines left;           // mqueue right after the killed run; "<tmp>" for a temporary of that run
    int work_files;       // in TMP right after it
    std::string next;     // the number the next run takes
  };
  const std::vector<Point> points = {
      {"writing the work file", "*/tmp/tavorin.*.WK", {"sequence.seq"}, 1, "42"},
      {"writing the text, before it has its name", "*/mqueue/*.txt.*.tmp",
       {"42.txt.<tmp>", "queue.lock", "sequence.seq"}, 1, "42"},
      {"between the text and its envelope", "*/mqueue/*.wrk.*.tmp",
       {"42.txt", "42.txt.<tmp>", "42.wrk.<tmp>", "queue.lock", "sequence.seq"}, 1, "42"},
      {"after the pair, before the number is stored", "*/mqueue/sequence.seq",
       {"42.txt", "42.wrk", "queue.lock", "sequence.seq"}, 1, "43"},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(p.what);
    TempSite site;
    ToolResult r = RunWithFaultAt(site, "local.kill", "TAVORIN_KILL_AT_WRITE", p.kill_at);
    ASSERT_EQ(r.status, 128 + SIGKILL) << "the run was not killed there: " << r.out << r.err;
    Lines left;
    for (std::string name : site.List("spool/mqueue")) {
      const std::size_t tmp = name.find(".tmp");
      if (tmp != std::string::npos) {
        const std::size_t dot = name.rfind('.', tmp - 1);
        name = name.substr(0, dot) + ".<tmp>";
      }
      left.push_back(name);
    }
    EXPECT_EQ(left, p.left);
    EXPECT_EQ(static_cast<int>(site.List("tmp").size()), p.work_files);
    EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");
    if (site.Exists("spool/mqueue/42.wrk")) {
      EXPECT_TRUE(CompleteText(site.Read("spool/mqueue/42.txt")));
    }

    ToolRun next{.args = {"-n", "local.next", "-f", "\\body"}, .env = site.StandardEnv(), .timeout_ms = 20000};
    ToolResult again = site.Run(next);
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    Lines expected = {p.next + ".txt", p.next + ".wrk", "queue.lock", "sequence.seq"};
    if (p.next == "43") expected.insert(expected.begin(), {"42.txt", "42.wrk"});
    EXPECT_EQ(site.List("spool/mqueue"), expected);
    EXPECT_TRUE(CompleteText(site.Read("spool/mqueue/" + p.next + ".txt")));
    EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), p.next + "\r\n");
    EXPECT_EQ(site.List("tmp"), Lines{});
  }
}

// Runs killed (SIGKILL) at random moments between their start and their end.
TEST(KilledRuns, NeverLeaveAnEnvelopeWithoutItsTextOrAHalfWrittenNumber) {
  constexpr int kRuns = 150, kMaxRuns = 1500;
  constexpr unsigned kSeed = 20261220;
  TempSite site;
  InstallSite(site, 3000);  // about 190 KB
  ToolRun run{.args = {"-n", "local.kill", "-f", "\\body"}, .env = site.StandardEnv(), .timeout_ms = 20000};
  const std::string envelope = CrLf({"gw.site.example", "tavorin@gw.site.example", "rnews@gw.site.example"});

  std::map<std::string, std::size_t> pairs;  // verified pairs: number -> hash of .txt and .wrk
  auto pair_hash = [&](const std::string& n) {
    return std::hash<std::string>{}(site.Read("spool/mqueue/" + n + ".txt") + site.Read("spool/mqueue/" + n + ".wrk"));
  };
  long last_number = 41;
  int leftover_temporaries = 0, leftover_texts = 0;  // what killed runs left for the next run
  // Verifies the queue as the last run left it; returns how many pairs it added.
  auto check_queue = [&]() -> int {
    int added = 0;
    const Lines names = site.List("spool/mqueue");
    const std::set<std::string> present(names.begin(), names.end());
    // A complete pair is never touched, by a killed run or by the clean-up of a later one.
    for (const auto& [n, hash] : pairs) {
      EXPECT_TRUE(present.count(n + ".txt") && present.count(n + ".wrk")) << "pair " << n << " is gone";
    }
    for (const std::string& name : names) {
      if (name.ends_with(".tmp")) ++leftover_temporaries;
      if (name.ends_with(".txt") && !present.count(name.substr(0, name.size() - 4) + ".wrk")) ++leftover_texts;
    }
    for (const std::string& name : site.List("spool/mqueue")) {
      if (!name.ends_with(".wrk")) continue;
      std::string n = name.substr(0, name.size() - 4);
      if (pairs.count(n)) continue;
      EXPECT_TRUE(CompleteText(site.Read("spool/mqueue/" + n + ".txt"))) << n << ".wrk without a complete .txt";
      EXPECT_EQ(site.Read("spool/mqueue/" + name), envelope) << name;
      pairs[n] = pair_hash(n);
      ++added;
    }
    const std::string seq = site.Read("spool/mqueue/sequence.seq");
    std::size_t digits = seq.find_first_not_of("0123456789");
    EXPECT_TRUE(digits > 0 && digits != std::string::npos && seq.substr(digits) == "\r\n") << "sequence.seq: " << seq;
    long number = std::atol(seq.c_str());
    EXPECT_GE(number, last_number) << "the number went back";
    if (number != 41) {
      EXPECT_TRUE(pairs.count(std::to_string(number))) << "stored number " << number << " has no pair";
    }
    last_number = number;
    return added;
  };

  // Calibration: the time a whole run takes here (sanitizers make it much
  // longer), and the time a run that only starts and reads the site takes.
  auto time_of = [&](const ToolRun& r, int expected_status) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(site.Run(r).status, expected_status);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  };
  long run_time = 0, start_time = 0;
  for (int i = 0; i < 3; ++i) {
    run_time = std::max(run_time, time_of(run, 0));
    ASSERT_EQ(check_queue(), 1);
    start_time = std::max(start_time, time_of(ToolRun{.args = {"-V"}, .env = run.env}, 0));
  }
  start_time = std::min(start_time, run_time);

  // Every second run is killed once its start-up is over, where the queue is written.
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<long> any_moment(0, run_time);
  std::uniform_int_distribution<long> after_start(start_time, run_time);
  int seen_temporaries = 0, seen_texts = 0, seen_work_files = 0;
  int finished = 0, before_any_text = 0, with_unfinished_text = 0, after_pair = 0, after_pair_stored = 0;
  // At least kRuns runs, and more, up to kMaxRuns, until every window below was hit.
  auto every_window_hit = [&] { return finished && before_any_text && with_unfinished_text && after_pair; };
  int runs = 0;
  for (int i = 0; i < kRuns || (i < kMaxRuns && !every_window_hit()); ++i, ++runs) {
    const std::size_t entries_before = site.List("spool/mqueue").size();
    RunningTool running = site.Start(run);
    std::this_thread::sleep_for(std::chrono::microseconds(i % 2 ? after_start(random) : any_moment(random)));
    kill(running.pid, SIGKILL);
    ToolResult r = FinishTool(running);
    ASSERT_TRUE(r.status == 0 || r.status == 128 + SIGKILL) << "run " << i << ": " << r.status << r.out << r.err;
    const long stored_before = last_number;
    leftover_temporaries = leftover_texts = 0;
    int added = check_queue();
    seen_temporaries += leftover_temporaries;
    seen_texts += leftover_texts;
    seen_work_files += static_cast<int>(site.List("tmp").size());
    ASSERT_LE(added, 1);
    if (r.status == 0) {
      ++finished;
      EXPECT_EQ(added, 1);
    } else if (added == 1) {
      ++after_pair;
      if (last_number != stored_before) ++after_pair_stored;
    } else if (site.List("spool/mqueue").size() > entries_before) {
      ++with_unfinished_text;  // a claimed .txt (and perhaps a .tmp) without its envelope
    } else {
      ++before_any_text;
    }
    if (HasFailure()) break;
  }
  std::cout << "[ kills    ] seed " << kSeed << ", " << runs << " runs of ~" << run_time << " us (start-up ~"
            << start_time << " us), killed at a random moment: " << before_any_text
            << " killed before any .txt, " << with_unfinished_text << " killed with a claimed .txt and no envelope, "
            << after_pair << " killed after the pair appeared (" << after_pair_stored << " of them after storing"
            << " the number), " << finished << " finished first\n";

  // Each window was reached: a kill before any text, one while a claimed text
  // had no envelope yet, one after the pair appeared, and runs that finished.
  EXPECT_GT(before_any_text, 0);
  EXPECT_GT(with_unfinished_text, 0);
  EXPECT_GT(after_pair, 0);
  EXPECT_GT(finished, 0);

  // The next run queues normally on a free number, and no earlier pair changed.
  leftover_temporaries = leftover_texts = 0;
  ToolResult r = site.Run(run);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(check_queue(), 1);
  for (const auto& [n, hash] : pairs) EXPECT_EQ(pair_hash(n), hash) << "pair " << n << " changed";
  // It has cleared away what the killed runs left: their temporaries, the
  // texts they linked but never gave an envelope, and their work files.
  EXPECT_EQ(leftover_temporaries, 0);
  EXPECT_EQ(leftover_texts, 0);
  EXPECT_EQ(site.List("tmp"), Lines{});
  std::cout << "[ kills    ] left by killed runs, seen after them: " << seen_temporaries << " temporaries, "
            << seen_texts << " texts without an envelope, " << seen_work_files
            << " work files; all cleared by later runs\n";
}
