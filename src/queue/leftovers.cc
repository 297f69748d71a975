#include "queue/leftovers.h"

#include <string>

#include "platform/file_ops.h"
#include "platform/queue_files.h"
#include "platform/raw_file.h"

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
  const bool numbered = (final_name.ends_with(".txt") || final_name.ends_with(".wrk")) &&
                        final_name.size() <= 12 && AllDigits(final_name, 0, final_name.size() - 4);
  if (!numbered && final_name != "sequence.seq") return t;
  t.final_name = final_name;
  t.process = std::stoul(stem.substr(dot + 1));
  return t;
}

}  // namespace

ShortText TemporaryFor(const ShortText& path) {
  return path + "." + ShortText(std::to_string(ProcessNumber())) + ".tmp";
}

void RemoveLeftoversOfDeadRuns(const ShortText& queue_dir) {
  for (const std::string& name : NamesIn(queue_dir.view())) {
    const Temporary t = ParseTemporary(name);
    if (t.process == 0 || OtherProcessIsRunning(t.process)) continue;
    const ShortText temporary = queue_dir + ShortText(name);
    int err = 0;
    if (t.final_name.ends_with(".txt")) {
      const ShortText text = queue_dir + ShortText(t.final_name);
      const ShortText envelope = queue_dir + ShortText(t.final_name.substr(0, t.final_name.size() - 4) + ".wrk");
      // Linked but never given its envelope: nothing will ever deliver it.
      if (SameFile(text.view(), temporary.view()) && !NameExists(envelope.view())) RemoveFile(text.view(), &err);
    }
    RemoveFile(temporary.view(), &err);
  }
}
