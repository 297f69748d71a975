// The options of the three programs' command lines, read by one reader from
// each program's table of rows: "--name", "--name=VALUE", or "--name VALUE"
// (the next argument, which the option takes for itself), and short switches
// such as "-v". A row is anything with `name` (the whole spelling, "--timeout")
// and `takes_value`; the programs' rows add a setter or a help line.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_helpers.h"  // QuotedValue

struct OptionRead {
  enum class Kind {
    kNotAnOption,   // no "-" in front: an argument of its own
    kUnknown,       // no row has it
    kSwitch,        // a row without a value
    kValue,         // a row with its value (`value`)
    kMissingValue,  // a row that takes a value, at the end of the line
    kValueForSwitch,  // "--name=VALUE" for a row without one
  };
  Kind kind = Kind::kNotAnOption;
  std::size_t row = 0;          // which row, for all but kNotAnOption and kUnknown
  std::string_view value;
  bool took_next = false;       // the value was the next argument
};

// `argument`, and `next` (the argument after it; null after the last) for a row whose value is written apart.
template <class Rows>
OptionRead ReadOption(std::string_view argument, const std::string* next, const Rows& rows) {
  OptionRead read;
  if (!argument.starts_with("-") || argument == "-") return read;
  read.kind = OptionRead::Kind::kUnknown;
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    const std::string_view name = rows[r].name;
    const bool joined = name.starts_with("--") && argument.size() > name.size() && argument.starts_with(name) &&
                        argument[name.size()] == '=';
    if (argument != name && !joined) continue;
    read.row = r;
    if (!rows[r].takes_value) {
      read.kind = joined ? OptionRead::Kind::kValueForSwitch : OptionRead::Kind::kSwitch;
    } else if (joined) {
      read.kind = OptionRead::Kind::kValue;
      read.value = argument.substr(name.size() + 1);
    } else if (next) {
      read.kind = OptionRead::Kind::kValue;
      read.value = *next;
      read.took_next = true;
    } else {
      read.kind = OptionRead::Kind::kMissingValue;
    }
    return read;
  }
  return read;
}

// Reads the whole command line (`args`, after the program's path) as options
// of `rows`, none of them an argument of its own, and hands each value to its
// row's `set(options, value)`, which returns why it is refused or "". The
// first refusal's line ("--timeout: ..."), or "" when every option was taken.
template <class Options, class Rows>
std::string ReadOptions(const std::vector<std::string>& args, const Rows& rows, Options& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const OptionRead read = ReadOption(args[i], i + 1 < args.size() ? &args[i + 1] : nullptr, rows);
    if (read.took_next) ++i;
    switch (read.kind) {
      case OptionRead::Kind::kNotAnOption:
        return QuotedValue(args[i]) + ": no argument is taken but the options";
      case OptionRead::Kind::kUnknown:
        return QuotedValue(args[i]) + ": unknown option";
      case OptionRead::Kind::kMissingValue:
        return std::string(rows[read.row].name) + " needs a value";
      case OptionRead::Kind::kValueForSwitch:
        return std::string(rows[read.row].name) + ": takes no value";
      case OptionRead::Kind::kSwitch:
      case OptionRead::Kind::kValue:
        if (std::string why = rows[read.row].set(options, read.value); !why.empty()) {
          return std::string(rows[read.row].name) + ": " + why;
        }
        break;
    }
  }
  return {};
}

// A number of seconds from 1 to 86400, the time limit both Linux programs take (--timeout).
bool ParseTimeoutSeconds(std::string_view value, int* seconds);
