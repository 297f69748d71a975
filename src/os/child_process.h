// The programs this system hands its work to (the mail transport's sendmail,
// the news server's rnews): started with a complete input, waited for, and
// judged by how they ended.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ChildEnd {
  bool started = false;  // false: it could not be started, errno in start_error
  int start_error = 0;
  bool exited = false;   // ended by exit(): `code` holds its status
  int code = 0;
  int signal = 0;        // ended by this signal
  bool timed_out = false;  // still running at the time limit: killed (signal SIGKILL)
};

// How the program ended, in words after its name: "exited with status 75",
// "was ended by signal 9", "did not finish in time", "cannot be run: <reason>".
std::string ChildEndInWords(const ChildEnd& end);

// No time limit.
inline constexpr int kNoTimeLimit = 0;

// Runs argv[0] (a path, not looked up in PATH) with the other arguments. Its
// standard input is an in-memory file that already holds all of `input`, so
// the program reads the whole input even if this process dies meanwhile: it
// never sees a message cut short. Standard output and error are this
// process's. Signals this process ignores are reset for the program. Every
// step of setting up the start is checked: when one fails, the program is not
// started (started false), never started with this process's own input.
// The program runs in a process group of its own; when it has not ended
// after `time_limit_seconds` (kNoTimeLimit: no limit), the whole group is
// killed and timed_out is set.
ChildEnd RunWithInput(const std::vector<std::string>& argv, std::string_view input,
                      int time_limit_seconds = kNoTimeLimit);

// The same, with the input written by `write_input` as it comes (a queued
// message read in blocks): it calls its argument with each block, which
// returns false when the block could not be stored. When write_input returns
// false the program is not started (started false).
using InputSink = std::function<bool(std::string_view bytes)>;
using InputWriter = std::function<bool(const InputSink& sink)>;
ChildEnd RunWithStreamedInput(const std::vector<std::string>& argv, const InputWriter& write_input,
                              int time_limit_seconds = kNoTimeLimit);

// True when the host path names a regular file this process may execute.
bool IsExecutableFile(const std::string& host_path);
