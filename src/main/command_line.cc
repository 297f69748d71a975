#include "main/command_line.h"

#include "config/site_definition.h"
#include "jtext/local_text.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/process_end.h"
#include "util/program_name.h"

namespace {

void ApplyCommand(RunState& run, bool& flag, ShortText& value_field, const char* word) {
  flag = true;
  value_field = NextArgument(run);
  run.CommandWord = word;
}

void Validate(RunState& run) {
  bool any_command = run.CmdNewgroup || run.CmdRmgroup || run.CmdAddme || run.CmdDelme ||
                     run.CmdVersion || run.CmdSendsys || run.CmdSendme || run.CmdIhave ||
                     run.CmdAlhave || run.CmdCancel || run.CmdCheckgroups;
  if (!any_command) ShowUsage(run);
  if ((run.CmdNewgroup || run.CmdRmgroup) && run.TargetNewsgroups.empty()) ShowUsage(run);
  bool needs_domain = run.CmdSendsys || run.CmdVersion || run.CmdDelme || run.CmdSendme ||
                      run.CmdIhave || run.CmdAlhave || run.CmdAddme || run.CmdCheckgroups;
  if (needs_domain && run.TargetDomain.empty()) ShowUsage(run);
  if (run.CmdAddme && run.AddmeGroups.empty()) ShowUsage(run);
  if ((run.CmdSendme || run.CmdIhave || run.CmdAlhave) && run.InputFileName.empty()) {
    run.InputFileName = IdListFile();
  }
  if (run.CmdCheckgroups && run.InputFileName.empty()) run.InputFileName = LibDir() + "\\ACTIVE";
  if (!run.InputFileName.empty() && !run.CmdCancel) run.BodyFromFile = true;
}

}  // namespace

ShortText NextArgument(const RunState& run) {
  if (run.ArgumentIndex >= ArgumentCount()) return {};
  return ShortText(ArgumentAt(run.ArgumentIndex + 1));
}

void ApplyOption(RunState& run, const ShortText& argument) {
  if (argument.size() < 2) {
    // A lone "-" or "/" names no option: the short hint, as for an unknown letter.
    ConsoleLine("usage: ", run.ProgramName.view(), " -?");
    EndProcess(0);
  }
  switch (argument[1]) {
    case 'c': ApplyCommand(run, run.CmdCancel, run.InputFileName, "cancel"); break;
    case 'n': ApplyCommand(run, run.CmdNewgroup, run.TargetNewsgroups, "newgroup"); break;
    case 'r': ApplyCommand(run, run.CmdRmgroup, run.TargetNewsgroups, "rmgroup"); break;
    case 's': ApplyCommand(run, run.CmdSendsys, run.TargetDomain, "sendsys"); break;
    case 'v': ApplyCommand(run, run.CmdVersion, run.TargetDomain, "version"); break;
    case 'a': ApplyCommand(run, run.CmdAddme, run.TargetDomain, "addme"); break;
    case 'd': ApplyCommand(run, run.CmdDelme, run.TargetDomain, "delme"); break;
    case 'I': ApplyCommand(run, run.CmdIhave, run.TargetDomain, "ihave"); break;
    case 'S': ApplyCommand(run, run.CmdSendme, run.TargetDomain, "sendme"); break;
    case 'A': ApplyCommand(run, run.CmdAlhave, run.TargetDomain, "alhave"); break;
    case 'C': ApplyCommand(run, run.CmdCheckgroups, run.TargetDomain, "checkgroups"); break;
    case 'f':
      run.BodyFromFile = true;
      run.InputFileName = NextArgument(run);
      break;
    case 'q': run.RelayQueue = true; break;
    case 'N': run.NoSignature = true; break;
    case 'V':
      ConsoleLine(run.ProgramName.view(), " Ver ", kVersionNumber);
      EndProcess(0);
    case '?': ShowUsage(run);
    default:
      ConsoleLine("usage: ", run.ProgramName.view(), " -?");
      EndProcess(0);
  }
}

void InitRunState(RunState& run) {
  ShortText site = SiteHostname() + "." + SiteDomainname();
  run = RunState();
  run.SiteFqdn = site;
  run.ProgramName = ProgramName().Cut(kProgramNameCapacity);
  for (int i = 1; i <= ArgumentCount(); ++i) {
    run.ArgumentIndex = static_cast<std::uint16_t>(i);
    run.CurrentArgument = ShortText(ArgumentAt(i));
    if (run.CurrentArgument.empty()) continue;  // an empty argument names nothing
    unsigned char first = run.CurrentArgument[0];
    if (first == '-' || first == '/') {
      ApplyOption(run, run.CurrentArgument);
    } else if (run.CmdAddme && !run.TargetDomain.empty()) {
      if (!run.AddmeGroups.empty()) run.AddmeGroups += ',';
      run.AddmeGroups += run.CurrentArgument;
    }
  }
  run.UserName = ShortText(EnvValue("USER"));
  if (run.UserName.empty()) run.UserName = run.ProgramName;
  run.FullName = LocalTextValue(EnvValue("FULLNAME"), "FULLNAME");
  Validate(run);
}

void ShowUsage(const RunState& run) {
  std::string_view p = run.ProgramName.view();
  const char* indent = "       ";
  ConsoleLine("tavorin option:");
  ConsoleLine("usage: ", p, " -c filename                 (cancel     )");
  ConsoleLine(indent, p, " -n newsgroup [-f filename]  (newgroup   )");
  ConsoleLine(indent, p, " -r newsgroup                (rmgroup    )");
  ConsoleLine(indent, p, " -s domainname               (sendsys    )");
  ConsoleLine(indent, p, " -v domainname               (version    )");
  ConsoleLine(indent, p, " -a domainname newsgroup[1] newsgroup[2]", " ... newsgroup[n]");
  ConsoleLine("                                           (addme      )");
  ConsoleLine(indent, p, " -d domainname               (delme      )");
  ConsoleLine(indent, p, " -I domainname [-f filename] (ihave      )");
  ConsoleLine(indent, p, " -S domainname [-f filename] (sendme     )");
  ConsoleLine(indent, p, " -A domainname [-f filename] (alhave     )");
  ConsoleLine(indent, p, " -C domainname [-f filename] (checkgroups)");
  ConsoleLine("");
  ConsoleLine("        -q option: smtp mode queue");
  ConsoleLine("");
  ConsoleLine("program option:");
  ConsoleLine("usage: ", p, " -V (version )");
  ConsoleLine("       ", p, " -? (help    )");
  EndProcess(0);
}
