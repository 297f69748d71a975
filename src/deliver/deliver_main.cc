// tavorin-deliver: hands the site's queued messages to the mail transport.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/exit_codes.h"
#include "base/option_table.h"
#include "base/text_helpers.h"
#include "config/site_definition.h"
#include "deliver/deliverer.h"
#include "news/news_route.h"
#include "dos/dos_path.h"
#include "os/directory.h"
#include "os/environment.h"
#include "dos/process_end.h"
#include "os/plain_output.h"
#include "os/stderr_report.h"
#include "os/tcp_stream.h"

namespace {

// Why the command line was refused, then the usage line.
[[noreturn]] void Usage(const std::string& why) {
  ReportToStandardError("tavorin-deliver: " + why);
  ReportToStandardError("tavorin-deliver: usage: tavorin-deliver [--sendmail PATH] [--routes FILE] [--timeout SECONDS] [--dry-run] [-v]");
  EndProcess(kDeliverUsage);
}

// What the command line sets: the deliverer's options and the routes file.
struct CommandLine {
  DeliverOptions options;
  std::string routes_file;  // --routes; empty: NETWORK.DEF's file tavorin.Routes, if any
};

// The options, one row each: its spelling, whether it takes a value, and
// what it sets (or why the value is refused).
struct DeliverOptionRow {
  std::string_view name;
  bool takes_value;
  std::string (*set)(CommandLine&, std::string_view value);
};
constexpr DeliverOptionRow kOptions[] = {
    {"--sendmail", true,
     [](CommandLine& c, std::string_view value) -> std::string {
       if (value.empty()) return "the path is empty";
       c.options.sendmail = value;
       return "";
     }},
    {"--routes", true,
     [](CommandLine& c, std::string_view value) -> std::string {
       if (value.empty()) return "the path is empty";
       c.routes_file = value;
       return "";
     }},
    {"--timeout", true,
     [](CommandLine& c, std::string_view value) -> std::string {
       if (ParseTimeoutSeconds(value, &c.options.timeout_seconds)) return "";
       return QuotedValue(value) + " is no number of seconds from 1 to 86400";
     }},
    {"--dry-run", false,
     [](CommandLine& c, std::string_view) -> std::string {
       c.options.dry_run = true;
       return "";
     }},
    {"-v", false,
     [](CommandLine& c, std::string_view) -> std::string {
       c.options.verbose = true;
       return "";
     }},
};

CommandLine ParseOptions() {
  CommandLine line;
  std::vector<std::string> args;
  for (int i = 1; i <= ArgumentCount(); ++i) args.emplace_back(ArgumentAt(i));
  if (const std::string why = ReadOptions(args, kOptions, line); !why.empty()) Usage(why);
  return line;
}

// The routes file, every NNTP line's files checked before anything is sent;
// a bad line ends the run with one line naming the file and the line.
bool ReadRoutes(const std::string& path, RouteTable* table) {
  std::string text, why;
  int err = 0;
  if (!ReadSystemFile(path, 1u << 20, &text, &err)) {
    ReportToStandardError("tavorin-deliver: " + path + ": " +
                          (err == EINVAL ? std::string("not a regular file") : std::strerror(err)));
    return false;
  }
  if (!ParseRoutes(text, path, table, &why)) {
    ReportToStandardError("tavorin-deliver: " + why);
    return false;
  }
  for (const RouteLine& line : table->lines) {
    const std::string at = path + ": line " + std::to_string(line.number) + ": ";
    const Route& route = line.route;
    NntpCredentials credentials;
    if (!route.auth_file.empty() && !ReadNntpCredentials(route.auth_file, route.server.host, &credentials, &why)) {
      ReportToStandardError("tavorin-deliver: " + at + why);
      return false;
    }
    std::fill(credentials.password.begin(), credentials.password.end(), '\0');
    std::string bundle;
    if (!route.server.ca_file.empty() && !ReadSystemFile(route.server.ca_file, 16u << 20, &bundle, &err)) {
      ReportToStandardError("tavorin-deliver: " + at + route.server.ca_file + ": " +
                            (err == EINVAL ? std::string("not a regular file") : std::strerror(err)));
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  NameRuntimeReports("tavorin-deliver");
  SetCommandLine(std::vector<std::string>(argv, argv + argc));
  CommandLine command_line = ParseOptions();
  DeliverOptions& options = command_line.options;
  std::string& routes_file = command_line.routes_file;

  if (FindSiteDefinition().empty()) {
    for (const std::string& line : SiteDefinitionSearchReport("tavorin-deliver")) ReportToStandardError(line);
    EndProcess(kDeliverNoSite);
  }
  SiteDefinitionProblem problem;
  ShortText routes_entry;
  const std::string spool = SpoolDirAndRoutes(&routes_entry, &problem).str();
  // Standard output stays empty: the reason goes to standard error, in English.
  if (problem) {
    for (const std::string& line : problem.error_lines) ReportToStandardError(line);  // each names the program
    EndProcess(kDeliverNoSite);
  }
  if (routes_file.empty() && !routes_entry.empty()) routes_file = HostPath(routes_entry.view());
  RouteTable routes;
  if (!routes_file.empty()) {
    if (!ReadRoutes(routes_file, &routes)) EndProcess(kDeliverMessagesStayed);
    options.routes = &routes;
  }
  // Problems on standard error, the listings asked for on standard output.
  options.report.problem = [](const std::string& line) { ReportToStandardError("tavorin-deliver: " + line); };
  options.report.listing = [](const std::string& line) { OutputLine(line); };
  DeliverySummary summary = DeliverQueues(
      {{spool + "\\mqueue\\", QueueKind::kMail, true}, {spool + "\\rqueue\\", QueueKind::kRelay}}, options);
  bool stayed = summary.left > 0 || summary.held > 0 || summary.trouble;
  if (summary.refused_client) EndProcess(kDeliverClientRefused);
  EndProcess(stayed ? kDeliverMessagesStayed : kDeliverAllSent);
}
