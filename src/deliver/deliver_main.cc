// tavorin-deliver: hands the site's queued messages to the mail transport.
#include <string>
#include <string_view>
#include <vector>

#include "base/exit_codes.h"
#include "base/option_table.h"
#include "base/text_helpers.h"
#include "config/site_definition.h"
#include "deliver/deliverer.h"
#include "platform/environment.h"
#include "platform/process_end.h"
#include "platform/plain_output.h"
#include "platform/stderr_report.h"

namespace {

// Why the command line was refused, then the usage line.
[[noreturn]] void Usage(const std::string& why) {
  ReportToStandardError("tavorin-deliver: " + why);
  ReportToStandardError("tavorin-deliver: usage: tavorin-deliver [--sendmail PATH] [--timeout SECONDS] [--dry-run] [-v]");
  EndProcess(kDeliverUsage);
}

// The options, one row each: its spelling, whether it takes a value, and
// what it sets (or why the value is refused).
struct DeliverOptionRow {
  std::string_view name;
  bool takes_value;
  std::string (*set)(DeliverOptions&, std::string_view value);
};
constexpr DeliverOptionRow kOptions[] = {
    {"--sendmail", true,
     [](DeliverOptions& o, std::string_view value) -> std::string {
       if (value.empty()) return "the path is empty";
       o.sendmail = value;
       return "";
     }},
    {"--timeout", true,
     [](DeliverOptions& o, std::string_view value) -> std::string {
       if (ParseTimeoutSeconds(value, &o.timeout_seconds)) return "";
       return QuotedValue(value) + " is no number of seconds from 1 to 86400";
     }},
    {"--dry-run", false,
     [](DeliverOptions& o, std::string_view) -> std::string {
       o.dry_run = true;
       return "";
     }},
    {"-v", false,
     [](DeliverOptions& o, std::string_view) -> std::string {
       o.verbose = true;
       return "";
     }},
};

DeliverOptions ParseOptions() {
  DeliverOptions options;
  std::vector<std::string> args;
  for (int i = 1; i <= ArgumentCount(); ++i) args.emplace_back(ArgumentAt(i));
  if (const std::string why = ReadOptions(args, kOptions, options); !why.empty()) Usage(why);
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
