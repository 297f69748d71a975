// The one record of a run: the command chosen, its arguments, the operator's
// names and the site name. Filled once from the command line; afterwards only
// the cancel check (the article's values) and the composer (the destination)
// write to it.
#pragma once

#include <cstdint>

#include "base/short_text.h"

struct RunState {
  std::uint16_t ArgumentIndex = 0;
  ShortText UserName;
  ShortText FullName;
  ShortText ProgramName;  // cut to 8 bytes
  ShortText CurrentArgument;
  ShortText CommandWord;
  bool CmdAddme = false;
  bool CmdDelme = false;
  bool CmdNewgroup = false;
  bool CmdRmgroup = false;
  bool CmdSendsys = false;
  bool CmdVersion = false;
  bool CmdIhave = false;
  bool CmdSendme = false;
  bool BodyFromFile = false;
  bool CmdAlhave = false;
  bool CmdCancel = false;
  bool NoSignature = false;
  bool CmdCheckgroups = false;
  bool RelayQueue = false;
  ShortText TargetNewsgroups;
  ShortText TargetDomain;
  ShortText AddmeGroups;
  ShortText InputFileName;
  ShortText CancelMessageId;
  ShortText SiteFqdn;
  ShortText CancelDistribution;
};

inline constexpr const char kVersionNumber[] = "1.0.2b";
