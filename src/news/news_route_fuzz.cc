// ParseRoutes with any text: never crashes; an accepted table never pairs a
// password file with a plain-text route, every NNTP route has a host and a
// port, and a refusal names the file and a line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "news/news_route.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  RouteTable table;
  std::string why;
  if (!ParseRoutes(text, "routes", &table, &why)) {
    FUZZ_CHECK(why.starts_with("routes: line "));
    return 0;
  }
  for (const RouteLine& line : table.lines) {
    const Route& route = line.route;
    FUZZ_CHECK(!line.host.empty());
    if (!route.by_nntp) continue;
    FUZZ_CHECK(!route.server.host.empty() && !route.server.port.empty());
    FUZZ_CHECK(route.auth_file.empty() || route.server.security != NntpSecurity::kPlain);
    FUZZ_CHECK(route.shown.find('\n') == std::string::npos);
  }
  // Every reply line, judged at any step, is shown without control bytes.
  const std::string shown = EscapedReply(text);
  for (char c : shown) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f);
  return 0;
}
