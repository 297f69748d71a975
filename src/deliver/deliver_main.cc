// tavorin-deliver: hands the site's queued messages to the mail transport.
#include <string>
#include <string_view>
#include <vector>

#include "base/exit_codes.h"
#include "base/text_helpers.h"
#include "config/site_definition.h"
#include "deliver/deliverer.h"
#include "platform/environment.h"
#include "platform/process_end.h"
#include "platform/plain_output.h"
#include "platform/stderr_report.h"

namespace {

// 1 to 86400 seconds, in plain digits.
bool ParseSeconds(std::string_view value, int* seconds) {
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

// Why the command line was refused, then the usage line.
[[noreturn]] void Usage(const std::string& why) {
  ReportToStandardError("tavorin-deliver: " + why);
  ReportToStandardError("tavorin-deliver: usage: tavorin-deliver [--sendmail PATH] [--timeout SECONDS] [--dry-run] [-v]");
  EndProcess(kDeliverUsage);
}

// The value of "--name VALUE" or "--name=VALUE" at argument i, or false.
bool OptionValue(std::string_view name, int* i, std::string_view* value) {
  const std::string_view arg = ArgumentAt(*i);
  if (arg == name) {
    if (*i == ArgumentCount()) Usage(std::string(name) + " needs a value");
    *value = ArgumentAt(++*i);
    return true;
  }
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    *value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

DeliverOptions ParseOptions() {
  DeliverOptions options;
  for (int i = 1; i <= ArgumentCount(); ++i) {
    std::string_view arg = ArgumentAt(i), value;
    if (OptionValue("--sendmail", &i, &value)) {
      if (value.empty()) Usage("--sendmail: the path is empty");
      options.sendmail = value;
    } else if (OptionValue("--timeout", &i, &value)) {
      if (!ParseSeconds(value, &options.timeout_seconds)) {
        Usage("--timeout: " + QuotedValue(value) + " is no number of seconds from 1 to 86400");
      }
    } else if (arg == "--dry-run") {
      options.dry_run = true;
    } else if (arg == "-v") {
      options.verbose = true;
    } else if (arg.starts_with("-")) {
      Usage(QuotedValue(arg) + ": unknown option");
    } else {
      Usage(QuotedValue(arg) + ": no argument is taken but the options");
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  NameRuntimeReports("tavorin-deliver");
  SetCommandLine(std::vector<std::string>(argv, argv + argc));
  DeliverOptions options = ParseOptions();

  if (FindSiteDefinition().empty()) {
    for (const std::string& line : SiteDefinitionSearchReport("tavorin-deliver")) ReportToStandardError(line);
    EndProcess(kDeliverNoSite);
  }
  SiteDefinitionProblem problem;
  const std::string spool = SpoolDir(&problem).str();
  // Standard output stays empty: the reason goes to standard error, in English.
  if (problem) {
    for (const std::string& line : problem.error_lines) ReportToStandardError(line);  // each names the program
    EndProcess(kDeliverNoSite);
  }
  // Problems on standard error, the listings asked for on standard output.
  options.report.problem = [](const std::string& line) { ReportToStandardError("tavorin-deliver: " + line); };
  options.report.listing = [](const std::string& line) { OutputLine(line); };
  DeliverySummary summary = DeliverQueues(
      {{spool + "\\mqueue\\", QueueKind::kMail, true}, {spool + "\\rqueue\\", QueueKind::kRelay}}, options);
  bool stayed = summary.left > 0 || summary.held > 0 || summary.trouble;
  EndProcess(stayed ? kDeliverMessagesStayed : kDeliverAllSent);
}
