// The largest article the site sends or takes, in bytes of the article as a news
// server stores it (header and body, CR LF line ends). The default is INN's
// maxartsize; tavorin refuses a message over the limit before anything is
// queued, and tavorin-receive refuses mail that would unwrap to more.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr std::uint64_t kDefaultArticleSizeLimit = 1'000'000;

// The bytes one line of the article (without its line end) takes as the
// server receives and stores it: the line, a dot doubled at its start, CR LF.
inline std::uint64_t StoredLineSize(std::string_view line) {
  return line.size() + 2 + (!line.empty() && line.front() == '.' ? 1 : 0);
}
// The line "." that ends an article on the wire, counted too.
inline constexpr std::uint64_t kStoredArticleEnd = 3;
