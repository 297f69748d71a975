// A Reporter for tests: keeps every line, the console's in order in
// `console` (Say and Show alike) and standard error's in `warnings`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "voice/reporter.h"

class RecordingReporter final : public Reporter {
 public:
  void Say(std::string_view line) override { console.emplace_back(line); }
  void Show(std::string_view sjis) override { console.emplace_back(sjis); }
  void Warning(std::string_view line) override { warnings.emplace_back(line); }
  void Clear() {
    console.clear();
    warnings.clear();
  }
  std::vector<std::string> console;
  std::vector<std::string> warnings;
};
