// tavorin-receive: the peer's end of news by mail. Reads one mail message,
// checks its form and feeds the article it carries to rnews. The exit
// statuses are the ones a mail transport understands (sysexits).
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/process_end.h"
#include "platform/raw_file.h"
#include "platform/stderr_report.h"
#include "receive/news_by_mail.h"
#include "receive/rnews_lookup.h"
#include "rterr/runtime_errors.h"

namespace {

constexpr int kFed = 0;
constexpr int kUsage = 64;        // EX_USAGE: the alias line is wrong
constexpr int kNotNewsByMail = 65;  // EX_DATAERR: bounced, never retried
constexpr int kNoRnews = 69;      // EX_UNAVAILABLE: no news server here
constexpr int kTryAgain = 75;     // EX_TEMPFAIL: the transport keeps the message and retries

// Larger than any article a news server takes by mail.
constexpr std::size_t kMessageLimit = 256u << 20;

[[noreturn]] void Refuse(int code, const std::string& line) {
  ReportToStandardError("tavorin-receive: " + line);
  EndProcess(code);
}

std::string ParseOptions() {
  std::string rnews;
  for (int i = 1; i <= ArgumentCount(); ++i) {
    std::string_view arg = ArgumentAt(i);
    if (arg == "--rnews" && i < ArgumentCount()) {
      rnews = ArgumentAt(++i);
    } else if (arg.starts_with("--rnews=") && arg.size() > 8) {
      rnews = arg.substr(8);
    } else {
      Refuse(kUsage, "usage: tavorin-receive [--rnews PATH]");
    }
  }
  return rnews;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  InstallErrorReporter();
  SetCommandLine(std::vector<std::string>(argv, argv + argc));
  std::string rnews = ParseOptions();

  std::string message;
  int err = 0;
  if (!ReadStandardInput(kMessageLimit, &message, &err)) {
    if (err == EFBIG) Refuse(kNotNewsByMail, "the message is larger than 256 MB; nothing fed");
    Refuse(kTryAgain, std::string("cannot read the message: ") + std::strerror(err));
  }
  std::string article, why;
  if (!UnwrapNewsByMail(message, &article, &why)) {
    Refuse(kNotNewsByMail, "not a news article in news-by-mail form: " + why + "; nothing fed");
  }

  if (rnews.empty()) {
    rnews = FindRnews(EnvValue("PATH"));
    if (rnews.empty()) Refuse(kNoRnews, "no rnews on PATH or in /usr/lib/news/bin; nothing fed");
  } else if (!IsExecutableFile(rnews)) {
    Refuse(kNoRnews, rnews + " is not an executable file; nothing fed");
  }
  ChildEnd end = RunWithInput({rnews}, article);
  if (!end.started) {
    int code = end.start_error == ENOENT || end.start_error == EACCES ? kNoRnews : kTryAgain;
    Refuse(code, "cannot run " + rnews + ": " + std::strerror(end.start_error));
  }
  if (!end.exited) Refuse(kTryAgain, rnews + " was ended by signal " + std::to_string(end.signal));
  if (end.code != 0) Refuse(kTryAgain, rnews + " exited with status " + std::to_string(end.code));
  EndProcess(kFed);
}
