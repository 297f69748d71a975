// Test support: skipping a test that cannot run as the current user. The
// reason is printed. A test that proves a promise of the tool may not be
// skipped where the promise has to be shown: under CI=true its skip is a
// failure, with the same reason, so a run that proves nothing cannot pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool SkipsAreFailures() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// In a test body or SetUp: skips (or, under CI=true, fails) with `reason`
// (anything that can be streamed into a test message).
#define SKIP_PROMISE(reason)                                                                       \
  do {                                                                                             \
    if (SkipsAreFailures()) GTEST_FAIL() << "CI=true: this test proves a promise and cannot be skipped: " << reason; \
    GTEST_SKIP() << reason;                                                                        \
  } while (0)
