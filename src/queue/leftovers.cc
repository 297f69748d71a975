#include "queue/leftovers.h"

#include <sys/stat.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/ascii_case.h"
#include "dos/run_files.h"
#include "queue/queue_names.h"

namespace {

bool AllDigits(const std::string& s, std::size_t from, std::size_t to) {
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

struct Temporary {
  std::string final_name;  // "42.txt", "42.wrk", "sequence.seq"
  unsigned long process = 0;
};

// A name of the shape TemporaryFor gives; process 0 when it is not one.
Temporary ParseTemporary(const std::string& name) {
  Temporary t;
  if (!name.ends_with(".tmp")) return t;
  const std::string stem = name.substr(0, name.size() - 4);
  const std::size_t dot = stem.rfind('.');
  if (dot == std::string::npos || stem.size() - dot - 1 > 9 || !AllDigits(stem, dot + 1, stem.size())) return t;
  const std::string final_name = stem.substr(0, dot);
  // tavorin-deliver renames an envelope of any spelling ("0042.WRK") away
  // once its message was handed over.
  unsigned long long number = 0;
  const bool numbered =
      IsOwnQueueFileName(final_name, kTextExtension) || ParseQueueFileName(final_name, kEnvelopeExtension, &number);
  if (!numbered && final_name != "sequence.seq" && final_name != "checkgroups.seq") return t;
  t.final_name = final_name;
  t.process = std::stoul(stem.substr(dot + 1));
  return t;
}


// The text of the envelope `envelope` (any spelling) that a dead deliverer
// renamed away after the hand-over: sent, and with no envelope nothing
// would ever remove it. Only a text with one name goes (a queue writer's
// text keeps its temporary as a second name until its envelope exists, so a
// text of a live run that drew the number since is never taken), and only
// while no envelope of that number is there; the name count is looked at
// first, so an envelope linked meanwhile is seen. `texts` holds the texts
// listed, by the digits of their names.
void RemoveSentText(const Directory& dir, const std::string& envelope, const std::unordered_set<std::string>& lower,
                    const std::unordered_map<std::string, std::vector<std::string>>& texts,
                    std::unordered_set<std::string>& removed) {
  const std::string stem = envelope.substr(0, envelope.find('.'));
  const auto found = texts.find(stem);
  if (found == texts.end()) return;
  for (const std::string& name : found->second) {
    if (removed.count(name)) continue;
    struct stat st;
    int err = 0;
    if (!StatName(dir, name, &st, &err) || !S_ISREG(st.st_mode) || st.st_nlink != 1) continue;
    if (lower.count(stem + "." + kEnvelopeExtension)) continue;
    if (StatName(dir, stem + "." + kEnvelopeExtension, &st, &err) || StatName(dir, envelope, &st, &err)) continue;
    if (RemoveName(dir, name, &err)) removed.insert(name);
  }
}

}  // namespace

// ParseTemporary takes this form apart, so the two must change together.
std::string TemporaryName(const std::string& name) { return name + "." + std::to_string(ProcessNumber()) + ".tmp"; }


void RemoveLeftoversOfDeadRuns(const Directory& dir, std::vector<std::string>& names) {
  std::unordered_set<std::string> lower;
  for (const std::string& name : names) lower.insert(AsciiLowered(name));
  std::unordered_map<unsigned long, bool> running;
  std::unordered_set<std::string> removed;
  std::unordered_map<std::string, std::vector<std::string>> texts;  // by the digits of the name
  std::unordered_set<std::string> sent_stems;                         // each looked at once
  for (const std::string& name : names) {
    unsigned long long n = 0;
    if (ParseQueueFileName(name, kTextExtension, &n)) texts[name.substr(0, name.find('.'))].push_back(name);
  }
  for (const std::string& name : names) {
    const Temporary t = ParseTemporary(name);
    if (t.process == 0) continue;
    auto known = running.find(t.process);
    if (known == running.end()) known = running.emplace(t.process, OtherProcessIsRunning(t.process)).first;
    if (known->second) continue;
    int err = 0;
    if (IsOwnQueueFileName(t.final_name, kTextExtension)) {
      const std::string envelope =
          QueueFileName(t.final_name.substr(0, t.final_name.size() - 4), kEnvelopeExtension);
      // Linked but never given its envelope: nothing will ever deliver it.
      if (!lower.count(envelope) && NamesLeadToOneFile(dir, t.final_name, name) && RemoveName(dir, t.final_name, &err)) {
        removed.insert(t.final_name);
      }
    }
    unsigned long long number = 0;
    if (ParseQueueFileName(t.final_name, kEnvelopeExtension, &number) &&
        sent_stems.insert(t.final_name.substr(0, t.final_name.find('.'))).second) {
      RemoveSentText(dir, t.final_name, lower, texts, removed);
    }
    if (RemoveName(dir, name, &err)) removed.insert(name);
  }
  if (removed.empty()) return;
  std::erase_if(names, [&](const std::string& name) { return removed.count(name) != 0; });
}
