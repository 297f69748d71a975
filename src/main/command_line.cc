#include "main/command_line.h"

#include "config/site_definition.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "site/local_text.h"
#include "site/program_name.h"

namespace {

ShortText NextArgument(const RunState& run) {
  if (run.ArgumentIndex >= ArgumentCount()) return {};
  return ShortText(ArgumentAt(run.ArgumentIndex + 1));
}

ShortText& FieldFor(RunState& run, ValueField field) {
  switch (field) {
    case ValueField::kInputFile: return run.InputFileName;
    case ValueField::kNewsgroups: return run.TargetNewsgroups;
    case ValueField::kTargetDomain: return run.TargetDomain;
  }
  return run.InputFileName;
}

ShortText DefaultBodyFile(DefaultBody body) {
  switch (body) {
    case DefaultBody::kNone: return {};
    case DefaultBody::kIdList: return IdListFile();
    case DefaultBody::kActiveFile: return LibDir() + "\\ACTIVE";
  }
  return {};
}

Verdict ApplyOption(RunState& run, const ShortText& argument) {
  // A lone "-" or "/" names no option: the short hint, as for an unknown letter.
  if (argument.size() < 2) return Verdict::Of(VerdictKind::kHint);
  const char letter = static_cast<char>(argument[1]);
  if (const CommandRow* row = CommandForLetter(letter)) {
    run.Give(row->command);
    FieldFor(run, row->value) = NextArgument(run);
    run.CommandWord = row->word;
    return Verdict::Run();
  }
  switch (letter) {
    case 'f':
      run.BodyFromFile = true;
      run.InputFileName = NextArgument(run);
      return Verdict::Run();
    case 'q': run.RelayQueue = true; return Verdict::Run();
    case 'N': run.NoSignature = true; return Verdict::Run();
    case 'V': return Verdict::Of(VerdictKind::kVersion);
    case '?': return Verdict::Of(VerdictKind::kUsage);
    default: return Verdict::Of(VerdictKind::kHint);
  }
}

Verdict Validate(RunState& run) {
  const Verdict usage = Verdict::Of(VerdictKind::kUsage);
  if (!run.AnyCommand()) return usage;
  if (run.AnyGiven([](const CommandRow& r) { return r.value == ValueField::kNewsgroups; }) &&
      run.TargetNewsgroups.empty()) {
    return usage;
  }
  if (run.AnyGiven([](const CommandRow& r) { return r.names_site; }) && run.TargetDomain.empty()) return usage;
  if (run.AnyGiven([](const CommandRow& r) { return r.collects_groups; }) && run.AddmeGroups.empty()) return usage;
  for (const CommandRow& row : kCommands) {
    if (run.Has(row.command) && run.InputFileName.empty()) run.InputFileName = DefaultBodyFile(row.default_body);
  }
  const bool article = run.AnyGiven([](const CommandRow& r) { return r.reads_article; });
  if (!run.InputFileName.empty() && !article) run.BodyFromFile = true;
  return Verdict::Run();
}

}  // namespace

Verdict ReadCommandLine(RunState& run) {
  ShortText site = SiteName();
  run = RunState();
  run.SiteFqdn = site;
  run.ProgramName = ConsoleProgramName();
  for (int i = 1; i <= ArgumentCount(); ++i) {
    run.ArgumentIndex = static_cast<std::uint16_t>(i);
    run.CurrentArgument = ShortText(ArgumentAt(i));
    if (run.CurrentArgument.empty()) continue;  // an empty argument names nothing
    unsigned char first = run.CurrentArgument[0];
    if (first == '-' || first == '/') {
      if (Verdict v = ApplyOption(run, run.CurrentArgument); !v.run()) return v;
    } else if (run.AnyGiven([](const CommandRow& r) { return r.collects_groups; }) && !run.TargetDomain.empty()) {
      if (!run.AddmeGroups.empty()) run.AddmeGroups += ',';
      run.AddmeGroups += run.CurrentArgument;
    }
  }
  run.UserName = ShortText(EnvValue("USER"));
  if (run.UserName.empty()) run.UserName = run.ProgramName;
  run.FullName = LocalTextValue(EnvValue("FULLNAME"), "FULLNAME");
  return Validate(run);
}

void PrintHint(const RunState& run) { ConsoleLine("usage: ", run.ProgramName.view(), " -?"); }

void PrintVersion(const RunState& run) { ConsoleLine(run.ProgramName.view(), " Ver ", kVersionNumber); }

void PrintUsage(const RunState& run) {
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
}
