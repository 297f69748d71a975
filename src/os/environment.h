// The process's command line and environment variables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Stores the command line once at start-up (argv[0] is the program's own path).
void SetCommandLine(std::vector<std::string> argv);
int ArgumentCount();                    // not counting the program path
std::string_view ArgumentAt(int index); // 1-based
std::string_view ProgramPath();

// The value of an environment variable; empty when it is not set.
std::string EnvValue(const char* name);
