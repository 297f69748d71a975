// One line to the system log: facility news, priority info, a tag naming the
// program ("tavorin", "tavorin-deliver", "tavorin-receive") and its process
// number, sent as one datagram to the log socket (/dev/log; the journal and
// syslog daemons listen there). A log that is not there or is full loses the
// line; the run never waits for it. TAVORIN_LOG_SOCKET names another socket
// (the tests read what reaches it).
#pragma once

#include <string_view>

inline constexpr const char kLogSocket[] = "/dev/log";

void LogToSystem(std::string_view tag, std::string_view line);
