// The exit statuses of a run that ends on purpose. A run-time error ends with
// its own code (100, 101, 150, ...; see rterr/runtime_errors).
#pragma once

inline constexpr int kExitSuccess = 0;        // queued, or the usage, hint or version text shown
inline constexpr int kExitRefused = 1;        // a cancel not allowed, a body file missing
inline constexpr int kExitFileFailure = 5;    // a file that cannot be opened, created or closed
inline constexpr int kExitNothingQueued = 5;  // no work file, or a site without a name
