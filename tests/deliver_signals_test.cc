// tavorin-deliver interrupted, hundreds of times, by SIGINT, SIGHUP, SIGTERM
// and SIGKILL while a slow transport holds each message: a handled signal
// lets the message in hand be handed over and removed and then ends the run;
// after any interruption the next run removes what is left; nothing is lost,
// nothing sent is held, and only a SIGKILL can make a message go twice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

// Records the message as sent/<pid>.in once it has all of it, says "took
// <pid>" on the events FIFO, waits at the gate FIFO for the test's line,
// says "done <pid>" and takes the message (status 0).
constexpr char kSlowSendmail[] = R"(#!/bin/sh
here=$(dirname "$0")/..
cat > "$here/sent/$$.part" && mv "$here/sent/$$.part" "$here/sent/$$.in"
echo "took $$" > "$here/events"
read line < "$here/gate"
echo "done $$" > "$here/events"
exit 0
)";

enum class Window {
  kHandOver,        // the signal while sendmail holds the message, before it took it
  kJustAfter,       // the signal right after sendmail was let go: wherever the run is then
  kAtTextRemoval,   // the signal (from the fault shim) just before the sent text is removed
  kAtEnvelopeGone,  // the signal (from the fault shim) just before the renamed envelope is removed
};

const char* NameOf(Window w) {
  switch (w) {
    case Window::kHandOver: return "in the hand-over";
    case Window::kJustAfter: return "just after the hand-over";
    case Window::kAtTextRemoval: return "at the sent text's removal";
    case Window::kAtEnvelopeGone: return "at the renamed envelope's removal";
  }
  return "";
}

class DeliverSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.InstallStandardSite();
    site.MakeDir("sent");
    site.Write("bin/sendmail", kSlowSendmail);
    chmod(site.Path("bin/sendmail").c_str(), 0755);
    ASSERT_EQ(mkfifo(site.Path("events").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(site.Path("gate").c_str(), 0600), 0);
    // Held open both ways by the test: a writer never waits for a reader, a
    // reader never sees the end.
    events_ = open(site.Path("events").c_str(), O_RDWR | O_CLOEXEC);
    gate_ = open(site.Path("gate").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(events_, 0);
    ASSERT_GE(gate_, 0);
  }
  void TearDown() override {
    close(events_);
    close(gate_);
  }

  void Queue(int n) {
    const std::string base = "spool/mqueue/" + std::to_string(n);
    site.Write(base + ".txt", CrLf({"From: tavorin@gw.site.example", "To: rnews@peer.example", "",
                                    "NSubject: message " + std::to_string(n), "N", "Nbody"}));
    site.Write(base + ".wrk", CrLf({"peer.example", "tavorin@gw.site.example", "rnews@peer.example"}));
    queued.insert(n);
  }

  void Release() { ASSERT_EQ(write(gate_, "go\n", 3), 3); }

  // The next line on the events FIFO ("took 123", "done 123"), waiting at most 20 s.
  std::string NextEvent(int pidfd, bool* exited) {
    *exited = false;
    while (true) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      pollfd fds[2] = {{events_, POLLIN, 0}, {pidfd, POLLIN, 0}};
      const int ready = poll(fds, pidfd >= 0 ? 2 : 1, 20000);
      if (ready <= 0) return "";
      if (fds[0].revents & POLLIN) {
        char buffer[256];
        const ssize_t n = read(events_, buffer, sizeof buffer);
        if (n > 0) pending_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (pidfd >= 0 && (fds[1].revents & POLLIN)) {
        *exited = true;
        return "";
      }
    }
  }

  // Numbers of the messages handed over (sendmail took them) so far, with how often.
  std::map<int, int> HandedOver() const {
    std::map<int, int> count;
    for (const std::string& name : site.List("sent")) {
      if (!name.ends_with(".in")) continue;
      const std::string in = site.Read("sent/" + name);
      const std::size_t at = in.find("NSubject: message ");
      if (at == std::string::npos) continue;
      ++count[std::stoi(in.substr(at + 18))];
    }
    return count;
  }

  // An envelope is never without its text, and nothing is ever held.
  void ExpectNothingHeldAsUnsent(const std::string& when) const {
    const Lines names = site.List("spool/mqueue");
    const std::set<std::string> all(names.begin(), names.end());
    for (const std::string& name : names) {
      if (name.ends_with(".wrk")) {
        EXPECT_TRUE(all.count(name.substr(0, name.size() - 3) + "txt")) << when << ": " << name << " alone";
      }
    }
    EXPECT_FALSE(all.count("held")) << when;
  }

  // Lets every sendmail still at the gate go, until the run's standard
  // output and error (which every sendmail it started shares) are closed.
  // Returns how many more took their message meanwhile.
  int DrainUntilEveryChildEnded(RunningTool& running) {
    int took = 0;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        if (pending_.starts_with("took")) {
          ++took;
          Release();
        }
        pending_.erase(0, end + 1);
        continue;
      }
      pollfd fds[3] = {{events_, POLLIN, 0}, {out_open ? running.out_fd : -1, POLLIN, 0},
                       {err_open ? running.err_fd : -1, POLLIN, 0}};
      if (poll(fds, 3, 20000) <= 0) {
        ADD_FAILURE() << "a sendmail of the run did not finish within 20 s";
        return took;
      }
      char buffer[4096];
      if (fds[0].revents & POLLIN) {
        const ssize_t n = read(events_, buffer, sizeof buffer);
        if (n > 0) pending_.append(buffer, static_cast<std::size_t>(n));
      }
      if (fds[1].revents) out_open = read(running.out_fd, buffer, sizeof buffer) > 0;
      if (fds[2].revents) err_open = read(running.err_fd, buffer, sizeof buffer) > 0;
    }
    return took;
  }

  struct Outcome {
    int status = -1;
    int handed_over = 0;  // sendmail calls of this run
  };

  // One run: the `signal` at the `k`-th message's hand-over in `window`.
  Outcome RunInterrupted(int signal, Window window, int k) {
    ToolRun run{.args = {"--sendmail", site.Path("bin/sendmail")}, .env = site.StandardEnv(), .timeout_ms = 60000};
    run.binary = run.argv0 = TAVORIN_DELIVER_BINARY;
    const std::string first = std::to_string(*queued.begin());
    if (window == Window::kAtTextRemoval || window == Window::kAtEnvelopeGone) {
      run.preload = TAVORIN_WRITE_FAULT_SHIM;
      run.env["TAVORIN_SIGNAL_AT_UNLINK"] =
          std::to_string(signal) + ":*/mqueue/" + first + (window == Window::kAtTextRemoval ? ".txt" : ".wrk.*.tmp");
    }
    RunningTool running = site.Start(run);
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, running.pid, 0));
    EXPECT_GE(pidfd, 0);
    Outcome outcome;
    for (bool exited = false; !exited;) {
      const std::string event = NextEvent(pidfd, &exited);
      if (exited) break;
      if (event.empty()) {
        ADD_FAILURE() << "no event from the run or its sendmail within 20 s";
        kill(running.pid, SIGKILL);
        break;
      }
      if (event.starts_with("done")) continue;
      ++outcome.handed_over;
      const bool at_k = outcome.handed_over == k;
      if (at_k && window == Window::kHandOver) kill(running.pid, signal);
      Release();
      if (at_k && window == Window::kJustAfter) kill(running.pid, signal);
    }
    // A sendmail the run left behind (after a SIGKILL, also one it had only
    // just started) finishes too: the run's output pipes, which each sendmail
    // holds as well, close when the last of them has ended.
    outcome.handed_over += DrainUntilEveryChildEnded(running);
    close(pidfd);
    outcome.status = FinishTool(running).status;
    return outcome;
  }

  TempSite site;
  std::set<int> queued;  // numbers queued and not yet seen gone
 private:
  int events_ = -1, gate_ = -1;
  std::string pending_;
};

}  // namespace

TEST_F(DeliverSignalsTest, HundredsOfInterruptedRunsLeaveNoDebrisLoseNothingAndHoldNothingSent) {
  const int signals[] = {SIGINT, SIGHUP, SIGTERM, SIGKILL};
  const Window windows[] = {Window::kHandOver, Window::kJustAfter, Window::kAtTextRemoval, Window::kAtEnvelopeGone};
  std::mt19937 random(20270104);
  int next_number = 1;
  std::set<int> killed_in_hand;  // messages a SIGKILL may have made go twice
  std::map<std::pair<int, Window>, int> hit;  // each window, by signal, shown by what the run left
  int runs = 0;
  for (int round = 0; round < 12; ++round) {
    for (const int signal : signals) {
      for (const Window window : windows) {
        const int repeats = window == Window::kHandOver || window == Window::kJustAfter ? 2 : 1;
        for (int r = 0; r < repeats; ++r, ++runs) {
          while (queued.size() < 4) Queue(next_number++);
          const std::string when = std::string("run ") + std::to_string(runs) + ", signal " + std::to_string(signal) +
                                   " " + NameOf(window);
          SCOPED_TRACE(when);
          const std::map<int, int> before = HandedOver();
          // The shim's windows are at the first message; the others at a random one of the first three.
          const int k = window == Window::kAtTextRemoval || window == Window::kAtEnvelopeGone
                            ? 1
                            : static_cast<int>(random() % 3) + 1;
          const std::vector<int> order(queued.begin(), queued.end());
          const int target = order[static_cast<std::size_t>(k - 1)];
          const Outcome o = RunInterrupted(signal, window, k);
          ASSERT_EQ(o.status, 128 + signal) << "the run ended otherwise than by the signal";
          ExpectNothingHeldAsUnsent(when);

          const std::map<int, int> after = HandedOver();
          const bool text_left = site.Exists("spool/mqueue/" + std::to_string(target) + ".txt");
          const bool envelope_left = site.Exists("spool/mqueue/" + std::to_string(target) + ".wrk");
          if (signal != SIGKILL) {
            // The message in hand was handed over once more and its pair removed; the run ended there.
            const int more = after.count(target) ? after.at(target) - (before.count(target) ? before.at(target) : 0)
                                                 : 0;
            for (const std::string& name : site.List("spool/mqueue")) {
              EXPECT_FALSE(name.ends_with(".tmp")) << name << " left by a run that ended on a handled signal";
            }
            if (window != Window::kJustAfter || o.handed_over == k) {
              EXPECT_EQ(more, 1);
              EXPECT_FALSE(text_left || envelope_left);
              EXPECT_EQ(o.handed_over, k) << "a message after the interrupted one was started";
              if (more == 1 && !text_left && !envelope_left) ++hit[{signal, window}];
            } else {
              // The signal found the run in the next message's hand-over, which was finished too.
              EXPECT_EQ(o.handed_over, k + 1);
              ++hit[{signal, window}];
            }
          } else {
            // Handed over, then killed somewhere: what is left is a whole pair (to go again) or
            // leftovers the next run clears; never an envelope without its text.
            // From the k-th on, a message handed over may not have been removed.
            for (int i = k; i <= o.handed_over && i <= static_cast<int>(order.size()); ++i) {
              killed_in_hand.insert(order[static_cast<std::size_t>(i - 1)]);
            }
            const Lines names = site.List("spool/mqueue");
            const std::string renamed = std::to_string(target) + ".wrk.";
            bool renamed_left = false;
            for (const std::string& name : names) renamed_left = renamed_left || name.starts_with(renamed);
            if (window == Window::kHandOver && text_left && envelope_left) ++hit[{signal, window}];
            if (window == Window::kJustAfter) ++hit[{signal, window}];
            if (window == Window::kAtTextRemoval && text_left && !envelope_left && renamed_left) ++hit[{signal, window}];
            if (window == Window::kAtEnvelopeGone && !text_left && !envelope_left && renamed_left) {
              ++hit[{signal, window}];
            }
          }
          for (auto it = queued.begin(); it != queued.end();) {
            const std::string base = "spool/mqueue/" + std::to_string(*it);
            if (!site.Exists(base + ".wrk")) {
              it = queued.erase(it);
            } else {
              ++it;
            }
          }
        }
      }
    }
  }
  // A run that nobody stops sends the rest and clears every leftover.
  const Outcome last = RunInterrupted(0, Window::kHandOver, 0);
  EXPECT_EQ(last.status, 0);
  EXPECT_EQ(site.List("spool/mqueue"), Lines{"deliver.lock"});
  const std::map<int, int> handed = HandedOver();
  for (int n = 1; n < next_number; ++n) {
    ASSERT_TRUE(handed.count(n)) << "message " << n << " was never handed over";
    if (!killed_in_hand.count(n)) {
      EXPECT_EQ(handed.at(n), 1) << "message " << n << " went twice without a SIGKILL";
    }
  }
  std::cout << "[ signals  ] " << runs << " interrupted runs, " << next_number - 1 << " messages\n";
  for (const int signal : signals) {
    for (const Window window : windows) {
      std::cout << "[ signals  ] signal " << signal << " " << NameOf(window) << ": " << hit[{signal, window}]
                << " runs\n";
      const int reached = hit[{signal, window}];
      EXPECT_GE(reached, 10) << "signal " << signal << " " << NameOf(window) << " was hardly reached";
    }
  }
}
