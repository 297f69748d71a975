// Where the news server's rnews is: the directories of PATH, then the news
// server's own (/usr/lib/news/bin), where it lies when it is not on PATH.
#pragma once

#include <string>
#include <string_view>

// The first executable rnews, or empty. Only absolute PATH entries count: an
// empty or relative one would run whatever lies in the current directory.
inline constexpr const char kNewsServerBin[] = "/usr/lib/news/bin";
std::string FindRnews(std::string_view path_variable, std::string_view news_server_bin = kNewsServerBin);
