// tavorin-deliver: hands the site's queued messages to the mail transport.
#include <string>
#include <string_view>
#include <vector>

#include "config/site_definition.h"
#include "deliver/deliverer.h"
#include "platform/environment.h"
#include "platform/process_end.h"
#include "platform/plain_output.h"
#include "platform/stderr_report.h"

namespace {

constexpr int kAllDelivered = 0;  // also: nothing to do, and --dry-run
// Also the status when a message was held or a queue had trouble, not only when one waits for the
// next run.
constexpr int kMessagesStayed = 1;
constexpr int kUsage = 2;
constexpr int kNoSite = 5;

// 1 to 86400 seconds, in plain digits.
bool ParseSeconds(std::string_view value, int* seconds) {
  // Five digits are enough for 86400 and keep n at 99999 or less, so the sum below can't overflow.
  // Leading zeros count: "00060" is 60, "000060" is refused.
  if (value.empty() || value.size() > 5) return false;
  int n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 86400) return false;
  *seconds = n;
  return true;
}

// Callers rely on this not returning: after a bad value ParseOptions has no other way out.
[[noreturn]] void Usage() {
  ReportToStandardError("usage: tavorin-deliver [--sendmail PATH] [--timeout SECONDS] [--dry-run] [-v]");
  EndProcess(kUsage);
}

DeliverOptions ParseOptions() {
  DeliverOptions options;
  for (int i = 1; i <= ArgumentCount(); ++i) {
    std::string_view arg = ArgumentAt(i);
    // As the last argument "--sendmail" has no path after it, fails this test and ends in the
    // final else as a usage error.
    if (arg == "--sendmail" && i < ArgumentCount()) {
      options.sendmail = ArgumentAt(++i);
    } else if (arg.starts_with("--sendmail=")) {
      options.sendmail = arg.substr(11);
    } else if (arg == "--timeout" || arg.starts_with("--timeout=")) {
      std::string_view value;
      if (arg == "--timeout") {
        if (i == ArgumentCount()) Usage();
        value = ArgumentAt(++i);
      } else {
        value = arg.substr(10);
      }
      if (!ParseSeconds(value, &options.timeout_seconds)) Usage();
    } else if (arg == "--dry-run") {
      options.dry_run = true;
    } else if (arg == "-v") {
      options.verbose = true;
    } else {
      Usage();
    }
  }
  // Catches "--sendmail=" with nothing behind it.
  if (options.sendmail.empty()) Usage();
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  // Must come before ParseOptions, which reads the arguments back through ArgumentAt. Options are
  // parsed before the site is looked up, so a usage error gives 2 even where no site exists.
  SetCommandLine(std::vector<std::string>(argv, argv + argc));
  DeliverOptions options = ParseOptions();

  if (FindSiteDefinition().empty()) {
    for (const std::string& line : SiteDefinitionSearchReport("tavorin-deliver")) ReportToStandardError(line);
    EndProcess(kNoSite);
  }
  SiteDefinitionProblem problem;
  const std::string spool = SpoolDir(&problem).str();
  // Standard output stays empty: the reason goes to standard error, in English.
  if (problem) {
    for (const std::string& line : problem.error_lines) {
      // A refusal of the file as written names the program already.
      const bool named = problem.refused();
      ReportToStandardError(named ? line : "tavorin-deliver: " + line);
    }
    EndProcess(kNoSite);
  }
  // Problems on standard error, the listings asked for on standard output.
  options.report.problem = [](const std::string& line) { ReportToStandardError("tavorin-deliver: " + line); };
  options.report.listing = [](const std::string& line) { OutputLine(line); };
  // The mail queue is marked as required, so its absence is reported as trouble; a missing relay
  // queue is passed over in silence.
  DeliverySummary summary = DeliverQueues(
      {{spool + "\\mqueue\\", QueueKind::kMail, true}, {spool + "\\rqueue\\", QueueKind::kRelay}}, options);
  // One held or waiting message is enough: nine sent and one held still end with 1. A dry run
  // counts the pairs it would hold in the same way.
  bool stayed = summary.left > 0 || summary.held > 0 || summary.trouble;
  EndProcess(stayed ? kMessagesStayed : kAllDelivered);
}
