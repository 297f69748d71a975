// Where the news server's rnews is: the directories of PATH, then
// /usr/lib/news/bin, where the news server keeps it when it is not on PATH.
#pragma once

#include <string>
#include <string_view>

// The first executable rnews, or empty. Only absolute PATH entries count: an
// empty or relative one would run whatever lies in the current directory.
std::string FindRnews(std::string_view path_variable);
