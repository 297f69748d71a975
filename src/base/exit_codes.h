// The exit statuses of a run that ends on purpose. A run-time error ends with
// its own code (100, 101, 150, ...; see rterr/runtime_errors).
#pragma once

inline constexpr int kExitSuccess = 0;        // queued, or the usage or version text asked for
inline constexpr int kExitRefused = 1;        // a cancel not allowed, a body file missing, a line too long
inline constexpr int kExitFileFailure = 5;    // a file that cannot be opened, created or closed
inline constexpr int kExitNothingQueued = 5;  // no work file, or a site without a name
inline constexpr int kExitUsage = 64;         // a mistake on the command line or in USER or FULLNAME; nothing queued
