// tavorin-deliver: hands the site's queued messages to the mail transport.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/site_definition.h"
#include "deliver/deliverer.h"
#include "news/news_route.h"
#include "platform/dos_path.h"
#include "platform/environment.h"
#include "platform/process_end.h"
#include "platform/plain_output.h"
#include "platform/stderr_report.h"
#include "platform/tcp_stream.h"

namespace {

constexpr int kAllDelivered = 0;  // also: nothing to do, and --dry-run
constexpr int kMessagesStayed = 1;
constexpr int kUsage = 2;
constexpr int kClientRefused = 3;  // an NNTP route's server refused this client's login or commands
constexpr int kNoSite = 5;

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

[[noreturn]] void Usage() {
  ReportToStandardError("usage: tavorin-deliver [--sendmail PATH] [--routes FILE] [--timeout SECONDS] [--dry-run] [-v]");
  EndProcess(kUsage);
}

DeliverOptions ParseOptions(std::string* routes_file) {
  DeliverOptions options;
  for (int i = 1; i <= ArgumentCount(); ++i) {
    std::string_view arg = ArgumentAt(i);
    if (arg == "--routes" && i < ArgumentCount()) {
      *routes_file = ArgumentAt(++i);
      if (routes_file->empty()) Usage();
    } else if (arg.starts_with("--routes=") && arg.size() > 9) {
      *routes_file = arg.substr(9);
    } else if (arg == "--sendmail" && i < ArgumentCount()) {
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
  if (options.sendmail.empty()) Usage();
  return options;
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
  SetCommandLine(std::vector<std::string>(argv, argv + argc));
  std::string routes_file;
  DeliverOptions options = ParseOptions(&routes_file);

  if (FindSiteDefinition().empty()) {
    for (const std::string& line : SiteDefinitionSearchReport("tavorin-deliver")) ReportToStandardError(line);
    EndProcess(kNoSite);
  }
  SiteDefinitionProblem problem;
  ShortText routes_entry;
  const std::string spool = SpoolDirAndRoutes(&routes_entry, &problem).str();
  // Standard output stays empty: the reason goes to standard error, in English.
  if (problem) {
    for (const std::string& line : problem.error_lines) {
      // A refusal of the file as written names the program already.
      const bool named = problem.refused();
      ReportToStandardError(named ? line : "tavorin-deliver: " + line);
    }
    EndProcess(kNoSite);
  }
  if (routes_file.empty() && !routes_entry.empty()) routes_file = HostPath(routes_entry.view());
  RouteTable routes;
  if (!routes_file.empty()) {
    if (!ReadRoutes(routes_file, &routes)) EndProcess(kMessagesStayed);
    options.routes = &routes;
  }
  // Problems on standard error, the listings asked for on standard output.
  options.report.problem = [](const std::string& line) { ReportToStandardError("tavorin-deliver: " + line); };
  options.report.listing = [](const std::string& line) { OutputLine(line); };
  DeliverySummary summary = DeliverQueues(
      {{spool + "\\mqueue\\", QueueKind::kMail, true}, {spool + "\\rqueue\\", QueueKind::kRelay}}, options);
  bool stayed = summary.left > 0 || summary.held > 0 || summary.trouble;
  if (summary.refused_client) EndProcess(kClientRefused);
  EndProcess(stayed ? kMessagesStayed : kAllDelivered);
}
