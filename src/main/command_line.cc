#include "main/command_line.h"
#include "dos/dos_files.h"

#include <bit>
#include <string>
#include <vector>

#include "base/newsgroup_name.h"
#include "base/option_table.h"
#include "compose/checkgroups_serial.h"
#include "compose/group_messages.h"
#include "config/site_definition.h"
#include "main/value_check.h"
#include "dos/console.h"
#include "os/environment.h"
#include "voice/local_text.h"
#include "voice/program_name.h"

namespace {

// What the walk noticed, judged once it is over, so that a later -V or -?
// still acts on a command line that is a mistake.
struct WalkNotes {
  bool value_missing = false;  // a command option without its value, or with an option as its value
  int command_argument = 0;    // where the last command option stands
  std::string addme_list;      // the collected groups, joined, before any cut
  std::vector<int> addme_groups;  // where the collected arguments that name groups stand (not the site)
  std::string full_name;       // FULLNAME as it goes into the article (converted from UTF-8), before any cut
  std::string long_value_missing;  // a long option given last, without its value
  std::string description;         // --description as given, before it is converted
  bool serial_given = false;       // --serial, even with an empty value
};

// On Linux "/" begins a path: it introduces an option only as "/" and one
// character ("/n", "/?"). "-" introduces one whatever follows.
bool IsOption(std::string_view argument) {
  if (argument.empty()) return false;
  return argument[0] == '-' || (argument[0] == '/' && argument.size() == 2);
}

// The argument at `index` is the value of -f: a file name, never one of the
// newsgroups that addme collects (`-a peer fj.test -f /tmp/note` asks for
// fj.test alone).
bool IsBodyFileName(int index) {
  const std::string_view before = ArgumentAt(index - 1);
  return IsOption(before) && before.size() >= 2 && before[1] == 'f';
}

// The options whose value is the argument after them.
bool TakesValue(std::string_view option) {
  return option.size() >= 2 && (CommandForLetter(option[1]) != nullptr || option[1] == 'f');
}

// The long options: "--" and a name; a value follows as the next argument,
// which it takes for itself (the walk does not visit it again), or after "="
// (base/option_table reads them). Each row carries what it sets and its lines
// of --help, so no option goes without them.
struct LongOptionRow {
  std::string_view name;
  bool takes_value;
  void (*set)(RunState& run, WalkNotes& notes, std::string_view value);
  std::string_view help;  // "--name VALUE" and what it does, lines joined by "\n"
};
constexpr LongOptionRow kLongOptions[] = {
    {"--description", true,
     [](RunState& run, WalkNotes& notes, std::string_view value) {
       run.Long.description_given = true;
       notes.description = value;
     },
     "  --description TEXT with -n: the group's description"},
    {"--moderated", false, [](RunState& run, WalkNotes&, std::string_view) { run.Long.moderated = true; },
     "  --moderated        with -n: the group is moderated"},
    {"--serial", true,
     [](RunState& run, WalkNotes& notes, std::string_view value) {
       run.Long.serial = value;
       notes.serial_given = true;
     },
     "  --serial N|auto    with -C: the list's serial number; auto for the date and\n"
     "                     a count (YYYYMMDDnn)"},
    {"--scope", true,
     [](RunState& run, WalkNotes&, std::string_view value) { run.Long.scopes.emplace_back(value); },
     "  --scope HIERARCHY  with -C, once or more: a hierarchy the list covers\n"
     "                     (!HIERARCHY leaves one out)"},
    {"--dry-run", false, [](RunState& run, WalkNotes&, std::string_view) { run.Long.dry_run = true; },
     "  --dry-run          compose the message and show it; queue nothing"},
    // A cancel whose key opens none of the article's locks is sent too.
    {"--force", false, [](RunState& run, WalkNotes&, std::string_view) { run.ForceCancel = true; },
     "  --force            with -c: queue the cancel even when its key opens none of\n"
     "                     the article's Cancel-Lock"},
};

bool IsLongOption(std::string_view argument) { return argument.size() > 2 && argument.substr(0, 2) == "--"; }

// The row of a long option (IsLongOption), written alone or with "=" and its value.
const LongOptionRow* LongOptionFor(std::string_view argument) {
  const OptionRead read = ReadOption(argument, nullptr, kLongOptions);
  if (read.kind == OptionRead::Kind::kUnknown || read.kind == OptionRead::Kind::kNotAnOption) return nullptr;
  return &kLongOptions[read.row];
}

// The long option written `argument` whose value is the next argument.
bool TakesNextArgument(std::string_view argument) {
  if (!IsLongOption(argument)) return false;
  const LongOptionRow* row = LongOptionFor(argument);
  return row && row->takes_value && argument.find('=') == std::string_view::npos;
}

// Applies the long option at `index`; its value, when it is the next
// argument, moves `index` on past it.
Verdict ApplyLongOption(RunState& run, int& index, WalkNotes& notes) {
  const std::string_view argument = ArgumentAt(index);
  if (argument == "--help") return Verdict::Of(VerdictKind::kHelp);
  const std::string next = index < ArgumentCount() ? std::string(ArgumentAt(index + 1)) : std::string();
  const OptionRead read = ReadOption(argument, index < ArgumentCount() ? &next : nullptr, kLongOptions);
  if (read.took_next) ++index;
  switch (read.kind) {
    case OptionRead::Kind::kNotAnOption:
    case OptionRead::Kind::kUnknown:
      return Verdict::Of(VerdictKind::kHint);  // as for an unknown letter
    case OptionRead::Kind::kValueForSwitch:
      return Verdict::BadValue(": " + std::string(kLongOptions[read.row].name) + ": takes no value");
    case OptionRead::Kind::kMissingValue:
      notes.long_value_missing = kLongOptions[read.row].name;
      break;
    case OptionRead::Kind::kSwitch:
    case OptionRead::Kind::kValue:
      break;
  }
  kLongOptions[read.row].set(run, notes, read.value);
  return Verdict::Run();
}

ShortText NextArgument(const RunState& run) {
  if (run.ArgumentIndex >= ArgumentCount()) return {};
  return ShortText::Truncating(ArgumentAt(run.ArgumentIndex + 1));  // CheckValues refuses a longer one
}

ShortText& FieldFor(RunState& run, ValueField field) {
  switch (field) {
    case ValueField::kInputFile: return run.InputFileName;
    case ValueField::kNewsgroups: return run.TargetNewsgroups;
    case ValueField::kTargetDomain: return run.TargetDomain;
  }
  return run.InputFileName;
}

ShortText DefaultBodyFile(DefaultBody body, const SiteSettings& site) {
  switch (body) {
    case DefaultBody::kNone: return {};
    case DefaultBody::kIdList: return site.id_list;
    case DefaultBody::kActiveFile: return site.lib_dir + "\\ACTIVE";
  }
  return {};
}

// The variable the operator's name comes from: USER, else LOGNAME (what cron
// sets); null when neither is set and the real user's login stands in.
const char* OperatorVariable() {
  for (const char* name : {"USER", "LOGNAME"}) {
    if (!EnvValue(name).empty()) return name;
  }
  return nullptr;
}

// Where the operator's name came from, as a report names it.
std::string OperatorSourceName(const char* variable, const RealUser& real) {
  if (variable) return variable;
  return "the login of user id " + std::to_string(real.uid);
}

Verdict ApplyOption(RunState& run, const ShortText& argument, WalkNotes& notes) {
  // A lone "-" names no option: the short hint, as for an unknown letter.
  if (argument.size() < 2) return Verdict::Of(VerdictKind::kHint);
  const char letter = static_cast<char>(argument[1]);
  if (const CommandRow* row = CommandForLetter(letter)) {
    run.Give(row->command);
    FieldFor(run, row->value) = NextArgument(run);
    run.CommandWord = ShortText::Truncating(row->word);
    notes.command_argument = run.ArgumentIndex;
    // The article to cancel keeps the rules of -f: missing, it is read from
    // standard input, and it may be named like an option.
    const std::string_view value = ArgumentAt(run.ArgumentIndex + 1);
    if (row->value != ValueField::kInputFile && (value.empty() || IsOption(value))) notes.value_missing = true;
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

// The name an argument goes by in a report: the option whose value it is,
// or its place on the command line.
std::string ArgumentName(int index) {
  const std::string_view before = ArgumentAt(index - 1);
  const std::string_view argument = ArgumentAt(index);
  if (IsLongOption(argument) && argument.find('=') != std::string_view::npos && LongOptionFor(argument)) {
    return std::string(argument.substr(0, argument.find('=')));
  }
  if (index > 1 && TakesNextArgument(before)) return std::string(before);
  if (IsOption(before) && TakesValue(before)) return std::string(before.substr(0, 2));
  return "argument " + std::to_string(index);
}

// A control byte anywhere, or a value longer than where it goes holds.
Verdict CheckValues(const RunState& run, const WalkNotes& notes, const SiteSettings& site) {
  for (int i = 1; i <= ArgumentCount(); ++i) {
    const std::string_view argument = ArgumentAt(i);
    std::string report = ControlByteReport(ArgumentName(i), argument);
    if (report.empty()) report = TooLongReport(ArgumentName(i), argument.size(), kLongestValue);
    if (!report.empty()) return Verdict::BadValue(report);
  }
  const std::string option(ArgumentAt(notes.command_argument).substr(0, 2));
  std::string report;
  if (run.AnyGiven([](const CommandRow& r) { return r.value == ValueField::kNewsgroups; })) {
    report = GroupNameReport(option, run.TargetNewsgroups.view());
    if (report.empty()) {
      report = GroupRuleReport(option, run.TargetNewsgroups.view(),
                               run.Has(Command::kRmgroup) ? GroupUse::kRemove : GroupUse::kCreate);
    }
    if (report.empty()) report = TooLongReport(option, QueuedSize(run.TargetNewsgroups.view()), kLongestNewsgroup);
  }
  if (report.empty() && run.AnyGiven([](const CommandRow& r) { return r.names_site; })) {
    const ShortText& news_user = site.news_user;
    report = TooLongReport(option, run.TargetDomain.size(), LongestDomain(news_user.size()),
                           " with the news user " + news_user.str());
  }
  if (run.AnyGiven([](const CommandRow& r) { return r.collects_groups; })) {
    for (int i : notes.addme_groups) {
      if (report.empty()) report = GroupNameReport(ArgumentName(i), ArgumentAt(i));
    }
  }
  if (report.empty() && run.AnyGiven([](const CommandRow& r) { return r.collects_groups; })) {
    report = TooLongReport(option, QueuedSize(notes.addme_list), kLongestAddmeList,
                           " for the site and its newsgroups together");
  }
  if (!report.empty()) return Verdict::BadValue(report);

  const char* variable = OperatorVariable();
  // The user database is asked for the real user's login only where it is
  // needed: without USER and LOGNAME, or to hold them against it for a user
  // who may not send in another's name (root may, and so may the spool's owner).
  RealUser real{RealUserId(), {}};
  if (!variable) real.login = LoginOf(real.uid);
  if (variable || !real.login.empty()) {
    // A name from the environment, or the real user's login: either goes
    // into Path, From, Approved and the Message-Ids whole.
    const std::string source = OperatorSourceName(variable, real);
    const std::string user = variable ? EnvValue(variable) : real.login;
    report = ControlByteReport(source, user);
    if (report.empty()) report = AddressByteReport(source, user);
    if (report.empty()) {
      report = TooLongReport(source, QueuedSize(user), LongestUser(run.SiteFqdn.size()), " with this site's name");
    }
    if (report.empty() && variable) {
      unsigned owner = 0;
      const bool owner_known = real.uid != 0 && OwnerOf(site.spool_dir.view(), &owner);
      if (real.uid != 0 && !(owner_known && owner == real.uid)) real.login = LoginOf(real.uid);
      report = OperatorReport(variable, user, real, owner_known ? &owner : nullptr);
    }
  } else if (unsigned named = 0; UidOfLogin(run.UserName.view(), &named)) {
    unsigned owner = 0;
    const bool owner_known = OwnerOf(site.spool_dir.view(), &owner);
    report = ProgramNameOperatorReport(run.UserName.view(), named, real, owner_known ? &owner : nullptr);
  }
  const std::string full_name = EnvValue("FULLNAME");
  if (report.empty()) report = ControlByteReport("FULLNAME", full_name);
  if (report.empty()) report = TooLongReport("FULLNAME", notes.full_name.size(), kLongestValue);
  return report.empty() ? Verdict::Run() : Verdict::BadValue(report);
}

// The long options belong to their commands, and their values follow the
// rules of where they go.
Verdict CheckLongOptions(RunState& run, const WalkNotes& notes, const SiteSettings& site, Reporter& reporter) {
  LongOptions& options = run.Long;
  auto refuse = [](std::string_view option, const std::string& why) {
    return Verdict::BadValue(": " + std::string(option) + ": " + why);
  };
  if (!notes.long_value_missing.empty()) return refuse(notes.long_value_missing, "needs a value");
  const bool newgroup = run.Has(Command::kNewgroup), checkgroups = run.Has(Command::kCheckgroups);
  if (options.description_given && !newgroup) return refuse("--description", "only with -n (newgroup)");
  if (options.moderated && !newgroup) return refuse("--moderated", "only with -n (newgroup)");
  if (!options.serial.empty() && !checkgroups) return refuse("--serial", "only with -C (checkgroups)");
  if (!options.scopes.empty() && !checkgroups) return refuse("--scope", "only with -C (checkgroups)");
  if (options.description_given) {
    options.description = LocalTextValue(notes.description, "--description", reporter);
    if (std::string fault = DescriptionFault(options.description); !fault.empty()) {
      return refuse("--description", "\"" + notes.description + "\" cannot describe a group (" + fault + ")");
    }
    // "N<group><TAB><description> (Moderated)" is one queued line.
    const std::size_t line = run.TargetNewsgroups.size() + 1 + QueuedSize(options.description) +
                             (options.moderated ? sizeof kModeratedMark - 1 : 0);
    if (std::string report = TooLongReport("--description", line, kLongestValue - 1, " with the group, a tab and the mark");
        !report.empty()) {
      return Verdict::BadValue(report);
    }
  }
  if (options.serial == "auto") {
    options.serial = AutoCheckgroupsSerial(site.spool_dir);
    options.serial_auto = true;
  } else if (!options.serial.empty()) {
    if (std::string fault = SerialFault(options.serial); !fault.empty()) {
      return refuse("--serial", "\"" + options.serial + "\" is no serial number (" + fault +
                                    "; digits, or auto for the date and a count)");
    }
  }
  if (options.serial.empty() && notes.serial_given) return refuse("--serial", "needs a value");
  for (const std::string& scope : options.scopes) {
    if (std::string fault = ScopeFault(scope); !fault.empty()) {
      return refuse("--scope", "\"" + scope + "\" is no hierarchy (" + fault + "; " + kNewsgroupNameRule +
                                   ", with \"!\" before it to leave it out)");
    }
  }
  return Verdict::Run();
}

Verdict Validate(RunState& run, const WalkNotes& notes, const SiteSettings& site, Reporter& reporter) {
  const Verdict usage = Verdict::Of(VerdictKind::kUsageAfterMistake);
  if (!run.AnyCommand()) return usage;
  if (std::popcount(run.CommandsGiven) > 1) return usage;  // two different commands
  if (notes.value_missing) return usage;
  if (run.AnyGiven([](const CommandRow& r) { return r.value == ValueField::kNewsgroups; }) &&
      run.TargetNewsgroups.empty()) {
    return usage;
  }
  if (run.AnyGiven([](const CommandRow& r) { return r.names_site; }) && run.TargetDomain.empty()) return usage;
  if (run.AnyGiven([](const CommandRow& r) { return r.collects_groups; }) && run.AddmeGroups.empty()) return usage;
  if (run.ForceCancel && !run.AnyGiven([](const CommandRow& r) { return r.reads_article; })) return usage;
  if (Verdict v = CheckValues(run, notes, site); !v.run()) return v;
  if (Verdict v = CheckLongOptions(run, notes, site, reporter); !v.run()) return v;
  // A command's default body serves only when no -f was given: a -f as the
  // last argument means the console, whatever the command.
  for (const CommandRow& row : kCommands) {
    if (run.Has(row.command) && run.InputFileName.empty() && !run.BodyFromFile) {
      run.InputFileName = DefaultBodyFile(row.default_body, site);
    }
  }
  const bool article = run.AnyGiven([](const CommandRow& r) { return r.reads_article; });
  if (!run.InputFileName.empty() && !article) run.BodyFromFile = true;
  return Verdict::Run();
}

}  // namespace

Verdict ReadCommandLine(RunState& run, const SiteSettings& site, Reporter& reporter) {
  run = RunState();
  run.SiteFqdn = site.name;
  run.ProgramWholeName = ProgramName();
  run.ProgramName = run.ProgramWholeName.Cut(kProgramNameCapacity);
  // The site's text is read in the charset it names, from FULLNAME on.
  SiteCharset charset = SiteCharset::kByLocale;
  if (!ParseSiteCharset(site.charset.view(), &charset)) return Verdict::BadValue(UnknownSiteCharsetReport(site.charset.view()));
  UseSiteCharset(charset);
  SetUtf8Console(charset == SiteCharset::kUtf8);
  WalkNotes notes;
  for (int i = 1; i <= ArgumentCount(); ++i) {
    run.ArgumentIndex = static_cast<std::uint16_t>(i);
    run.CurrentArgument = ShortText::Truncating(ArgumentAt(i));  // CheckValues refuses a longer one
    if (run.CurrentArgument.empty()) continue;  // an empty argument names nothing
    if (IsLongOption(ArgumentAt(i))) {
      if (Verdict v = ApplyLongOption(run, i, notes); !v.run()) return v;
    } else if (IsOption(ArgumentAt(i))) {
      if (Verdict v = ApplyOption(run, run.CurrentArgument, notes); !v.run()) return v;
    } else if (run.AnyGiven([](const CommandRow& r) { return r.collects_groups; }) && !run.TargetDomain.empty() &&
               !IsBodyFileName(i)) {
      if (!run.AddmeGroups.empty()) run.AddmeGroups += ',';
      run.AddmeGroups += run.CurrentArgument;
      if (!notes.addme_list.empty()) notes.addme_list += ',';
      notes.addme_list += ArgumentAt(i);
      const std::string_view before = ArgumentAt(i - 1);
      if (!(IsOption(before) && TakesValue(before))) notes.addme_groups.push_back(i);
    }
  }
  // The operator: USER, else LOGNAME, else the real user's login from the
  // user database. The program's name (which whoever starts it chooses, as a
  // link's name) stands in only for a user id that has no login.
  if (const char* variable = OperatorVariable()) {
    run.UserName = ShortText::Truncating(EnvValue(variable));  // CheckValues refuses a longer one
  } else if (const RealUser real = RealUserOfProcess(); !real.login.empty()) {
    run.UserName = ShortText::Truncating(real.login);  // CheckValues refuses a longer one
  } else {
    run.UserName = run.ProgramName;
  }
  notes.full_name = LocalTextValue(EnvValue("FULLNAME"), "FULLNAME", reporter);
  run.FullName = ShortText::Truncating(notes.full_name);  // CheckValues refuses a longer one
  return Validate(run, notes, site, reporter);
}

std::string OperatorReport(std::string_view variable, std::string_view value, const RealUser& real,
                           const unsigned* spool_owner) {
  if (real.uid == 0 || (spool_owner != nullptr && *spool_owner == real.uid)) return {};
  if (!real.login.empty() && value == real.login) return {};
  const std::string who = real.login.empty() ? "user id " + std::to_string(real.uid)
                                             : real.login + " (user id " + std::to_string(real.uid) + ")";
  return ": " + std::string(variable) + ": " + std::string(value) + " is not the user running this program, " + who +
         "; only root or the spool's owner may send in another user's name";
}

namespace {

bool MaySendForAnyone(const RealUser& real, const unsigned* spool_owner) {
  return real.uid == 0 || (spool_owner != nullptr && *spool_owner == real.uid);
}

std::string RealUserNamed(const RealUser& real) {
  return real.login.empty() ? "user id " + std::to_string(real.uid)
                            : real.login + " (user id " + std::to_string(real.uid) + ")";
}

}  // namespace

std::string ProgramNameOperatorReport(std::string_view name, unsigned name_uid, const RealUser& real,
                                      const unsigned* spool_owner) {
  if (name_uid == real.uid || MaySendForAnyone(real, spool_owner)) return {};
  return ": USER and LOGNAME are not set, and the program's name " + std::string(name) +
         ", which stands in for them, is the login of another user than the one running this program, " +
         RealUserNamed(real) + "; only root or the spool's owner may send in another user's name";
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

void PrintHelp(const RunState& run) {
  static constexpr const char* kCommandsAndLetters[] = {
      "",
      "Composes one Usenet control message and queues it as news by mail in",
      "SpoolDir's mqueue (or rqueue), for tavorin-deliver to hand to the mailer.",
      "",
      "Commands (exactly one):",
      "  -c FILE            cancel the article kept in FILE (the console when FILE is",
      "                     missing); only your own article",
      "  -n GROUP           newgroup: create GROUP",
      "  -r GROUP           rmgroup: remove GROUP",
      "  -s SITE            sendsys: ask SITE for its feed list",
      "  -v SITE            version: ask SITE for its software's version",
      "  -a SITE GROUP...   addme: ask SITE to feed the GROUPs to this site",
      "  -d SITE            delme: ask SITE to stop its feed",
      "  -I SITE            ihave: offer articles to SITE (a list of message IDs)",
      "  -S SITE            sendme: ask SITE for articles (a list of message IDs)",
      "  -A SITE            alhave: like -I, the list copied unchanged",
      "  -C SITE            checkgroups: send SITE the list of newsgroups",
      "SITE is a host name or an alias in $HOME\\VELK.RC.",
      "",
      "Options:",
      "  -f FILE            the body from FILE (for -I, -S, -A the list of message IDs,",
      "                     default the site's ID list; for -C the groups and their",
      "                     descriptions, default LibDir\\ACTIVE); -f last: typed at the",
      "                     console, ended by Ctrl-Z",
      "  -q                 queue in rqueue, relayed by SMTP, instead of mqueue",
      "  -N                 no signature ($HOME\\SIGNATUR) under the body",
      "  -V                 the version",
      "  -?                 the usage text of the command letters",
  };
  static constexpr const char* kAfterTheLongOptions[] = {
      "  --help             this text",
      "A long option's value follows as the next argument or after \"=\".",
      "",
      "Exit status:",
      "  0      queued; or the usage, version or help text asked for",
      "  1      refused: a cancel not allowed, a missing body file, a line too long,",
      "         a destination that is no host name; nothing queued",
      "  5      nothing queued: NETWORK.DEF not found, a file that cannot be",
      "         opened, created or closed, the queue or its lock unusable",
      "  64     a usage mistake or a refused value (USER, FULLNAME, an argument);",
      "         nothing queued",
      "  2-209  a run-time error (an input or output failure; 203: out of memory)",
      "",
      "The manual: man tavorin (doc/tavorin.1 in the source); the deliverer:",
      "man 8 tavorin-deliver.",
  };
  ConsoleLine("usage: ", run.ProgramName.view(), " COMMAND [-f [FILE]] [-q] [-N] [LONG OPTIONS]");
  for (const char* line : kCommandsAndLetters) ConsoleLine(line);
  for (const LongOptionRow& row : kLongOptions) {
    for (std::string_view rest = row.help; !rest.empty();) {
      const std::size_t end = rest.find('\n');
      ConsoleLine(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  for (const char* line : kAfterTheLongOptions) ConsoleLine(line);
}
