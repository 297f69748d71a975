// The names of queued files, as tavorin makes them and tavorin-deliver and the
// leftover sweep read them: "<n>.txt" (the message) and "<n>.wrk" (its
// envelope), n in decimal without leading zeros.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr const char kTextExtension[] = "txt";
// Queue numbers run from 1 to this and wrap to 1.
inline constexpr unsigned long long kLastQueueNumber = 99999999;
// The most digits a queue number has.
inline constexpr std::size_t kQueueNumberDigits = 8;
static_assert(kLastQueueNumber < 1000000000ULL && kLastQueueNumber >= 10000000ULL, "kQueueNumberDigits is its width");
inline constexpr const char kEnvelopeExtension[] = "wrk";

// "42.txt" for QueueFileName("42", kTextExtension).
std::string QueueFileName(std::string_view number, const char* extension);

// The number of a name "<digits>.<extension>" (up to ten digits, the
// extension in any letter case; `extension` is given in lower case).
bool ParseQueueFileName(std::string_view name, const char* extension, unsigned long long* number);

// True when `name` is exactly what QueueFileName makes for its number.
bool IsOwnQueueFileName(std::string_view name, const char* extension);
