/*
 * Keeps one process-wide copy of the command line for the accessors to read; a missing argument or
 * unset variable comes back empty.
 */
#include "os/environment.h"

#include <cstdlib>

namespace {
std::vector<std::string> g_argv;
}

void SetCommandLine(std::vector<std::string> argv) { g_argv = std::move(argv); }

int ArgumentCount() { return g_argv.empty() ? 0 : static_cast<int>(g_argv.size()) - 1; }

// The view points into g_argv, so it lasts only until the next SetCommandLine.
std::string_view ArgumentAt(int index) {
  if (index < 1 || index > ArgumentCount()) return {};
  return g_argv[static_cast<std::size_t>(index)];
}

std::string_view ProgramPath() { return g_argv.empty() ? std::string_view() : g_argv[0]; }

std::string EnvValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}
