/*
 * Appends the server's directory to the PATH list and tries the entries in order, so a PATH hit
 * wins.
 */
#include "receive/rnews_lookup.h"

#include "os/child_process.h"

std::string FindRnews(std::string_view path_variable, std::string_view news_server_bin) {
  std::string dirs(path_variable);
  dirs += ":";
  dirs += news_server_bin;
  std::string_view rest = dirs;
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // With no colon left this is the last entry; emptying rest ends the loop.
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = std::string(dir) + (dir.back() == '/' ? "" : "/") + "rnews";
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}
