// How old a queued message is and where the series of queue numbers starts.
// News servers drop a control message whose Date is older than their article
// cutoff (ten days on a stock server), so the operator is told well before.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "queue/queue_names.h"  // kLastQueueNumber

// A queued message older than this gets one warning line at every run.
inline constexpr int kOldMessageDays = 5;

// The value of the queued article's first header line "N<name>:" (the name
// in any letter case), as it stands after the colon; nothing when the
// article's header has no such line.
std::optional<std::string_view> QueuedHeaderValue(std::string_view queued_text, std::string_view name);

// The article's Date (the first "NDate:" line of the queued mail text) as
// seconds since 1970-01-01 UTC; nothing when there is none or it cannot be
// read. Takes "[Www, ]D Mon YY[YY] HH:MM[:SS] +HHMM" (two-digit years from
// 50 on are 19xx, below 50 20xx; "UT" and "GMT" are +0000).
std::optional<std::int64_t> ArticleDateSeconds(std::string_view queued_text);

// Seconds since 1970-01-01 UTC of a Japan-time clock reading.
std::int64_t SecondsOfJstReading(int year, int month, int day, int hour, int minute, int second);

// Queue numbers run from 1 to 99,999,999 and then start again at 1. The
// numbers waiting in a queue are a run of that circle: the oldest is the one
// after the widest gap between neighbours. Returns `numbers` (any order) in
// the order they were queued.
std::vector<unsigned long long> InQueueOrder(std::vector<unsigned long long> numbers);
