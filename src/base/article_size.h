// The largest article the site sends or takes, in bytes of the article as a news
// server stores it (header and body, CR LF line ends). The default is INN's
// maxartsize; tavorin refuses a message over the limit before anything is
// queued, and tavorin-receive refuses mail that would unwrap to more.
#pragma once

#include <cstdint>

inline constexpr std::uint64_t kDefaultArticleSizeLimit = 1'000'000;
