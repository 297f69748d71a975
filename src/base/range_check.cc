/*
 * Hands a failure report to the one installed handler, and aborts if there is none or it returns.
 */
#include "base/range_check.h"

#include <cstdlib>

namespace {

RangeCheckHandler g_handler = nullptr;

}  // namespace

void SetRangeCheckHandler(RangeCheckHandler handler) { g_handler = handler; }

void FailRangeCheck(int code, std::string_view report) {
  if (g_handler) g_handler(code, report);
  std::abort();
}
