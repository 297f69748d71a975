// One technical line on standard error, for the operator who wants the why.
#pragma once

#include <string_view>

void ReportToStandardError(std::string_view line);
