// The one record of a run: the commands given, their arguments, the
// operator's names and the site's own name. Filled once from the command line,
// the environment and the site's settings; afterwards only the cancel check
// writes to it (the article's values).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/short_text.h"
#include "run/command_table.h"
#include "run/long_options.h"

struct RunState {
  std::uint16_t ArgumentIndex = 0;
  // The operator: USER, else LOGNAME, else ProgramName. Path, From, Approved
  // and the Message-Id's local part (in capitals) are this name.
  ShortText UserName;
  ShortText FullName;
  ShortText ProgramName;  // cut to kProgramNameCapacity: console lines, the work file
  ShortText ProgramWholeName;  // uncut: the queue sender's local part, warnings
  ShortText CurrentArgument;
  ShortText CommandWord;  // of the command given last
  std::uint16_t CommandsGiven = 0;  // one bit per Command; a later option adds to the earlier ones
  bool BodyFromFile = false;
  bool NoSignature = false;
  bool RelayQueue = false;
  ShortText TargetNewsgroups;
  ShortText TargetDomain;
  ShortText AddmeGroups;
  ShortText InputFileName;
  ShortText CancelMessageId;
  ShortText SiteFqdn;  // this site, host "." domain
  ShortText CancelDistribution;
  bool ForceCancel = false;  // --force: a cancel whose key opens none of the article's locks is sent too
  std::vector<std::string> CancelKeys;  // the cancel's c-key elements; empty without a cancel secret
  LongOptions Long;

  bool Has(Command c) const { return (CommandsGiven >> static_cast<unsigned>(c)) & 1u; }
  void Give(Command c) { CommandsGiven = static_cast<std::uint16_t>(CommandsGiven | 1u << static_cast<unsigned>(c)); }
  bool AnyCommand() const { return CommandsGiven != 0; }
  // True when the row of a command given satisfies `test`.
  template <typename Test>
  bool AnyGiven(Test test) const {
    for (const CommandRow& row : kCommands) {
      if (Has(row.command) && test(row)) return true;
    }
    return false;
  }
};

inline constexpr const char kVersionNumber[] = "1.0.2b";
