// The exit statuses of the three programs, each set in one place. A run of
// tavorin that ends on a run-time error ends with its own code (100, 101,
// 150, ... and 203 for out of memory; see rterr/runtime_errors).
#pragma once

// tavorin
inline constexpr int kExitSuccess = 0;        // queued, or the usage or version text asked for
inline constexpr int kExitRefused = 1;        // a cancel not allowed, a body file missing, a line too long
inline constexpr int kExitFileFailure = 5;    // a file that cannot be opened, created or closed
inline constexpr int kExitNothingQueued = 5;  // no work file, or a site without a name
inline constexpr int kExitUsage = 64;         // a mistake on the command line or in USER or FULLNAME; nothing queued

// tavorin-deliver
inline constexpr int kDeliverAllSent = 0;        // every message handed over, nothing to do, or --dry-run
inline constexpr int kDeliverMessagesStayed = 1; // a message stayed in the queue or went to held/, a lock or file failed
inline constexpr int kDeliverClientRefused = 3;   // an NNTP route's server refused this client's login or commands
inline constexpr int kDeliverNoSite = 5;         // NETWORK.DEF not found, unreadable or refused
inline constexpr int kDeliverUsage = 64;         // EX_USAGE: an unknown option or a refused value

// tavorin-receive, in the sysexits a mail transport understands
inline constexpr int kReceiveFed = 0;           // the news server took the article (or has it)
inline constexpr int kReceiveUsage = 64;        // EX_USAGE: the alias line is wrong
inline constexpr int kReceiveDataError = 65;    // EX_DATAERR: not news by mail, or refused; bounced, never retried
inline constexpr int kReceiveUnavailable = 69;  // EX_UNAVAILABLE: no news server, or it refuses this host
inline constexpr int kReceiveTryAgain = 75;     // EX_TEMPFAIL: the transport keeps the message and retries
