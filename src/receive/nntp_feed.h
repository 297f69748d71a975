// Offering one received article to the local news server by IHAVE, through
// the site's NNTP client (news/nntp_client), and where INN's own programs
// reach that server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "news/news_route.h"

// The article has LF line ends; it goes out with CR LF and dot-stuffed. Every
// exchange, connecting included, ends within `seconds`.
Offer FeedByIhave(const NntpServer& server, const NntpCredentials& credentials, std::string_view article,
                  std::string_view message_id, int seconds);

// The Message-ID of the article's header, or empty.
std::string ArticleMessageId(std::string_view article);

// Where INN's own programs reach the local news server, from the text of its
// inn.conf: "server" (default localhost) and "port" (default 119).
void InnServerFrom(std::string_view inn_conf, std::string* host, std::string* port);

// The largest article the local server takes, from inn.conf's "maxartsize";
// the site's default (kDefaultArticleSizeLimit, INN's own default) when it
// is not set, is no number, or is 0 (no limit in INN: this program still
// holds the article in memory, so it keeps the default).
std::uint64_t InnArticleLimitFrom(std::string_view inn_conf);
