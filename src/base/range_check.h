// A broken range rule in a pure unit (an 8-bit operand outside 0-255) ends the
// run with a run-time error. The pure units cannot end the process
// themselves: the process layer installs the handler that does
// (PrepareProcess); without one the process aborts.
#pragma once

#include <string_view>

// Must not return.
using RangeCheckHandler = void (*)(int code, std::string_view report);
void SetRangeCheckHandler(RangeCheckHandler handler);

[[noreturn]] void FailRangeCheck(int code, std::string_view report);
