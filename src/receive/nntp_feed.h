// Feeding one article to a news server by NNTP IHAVE and learning its
// answer: 235 taken, 435 it has the article already, 436 try again later,
// 437 refused for good (with the server's reason).
#pragma once

#include <string>
#include <string_view>

struct FeedOutcome {
  enum Verdict {
    kTaken,      // 235
    kHadIt,      // 435: the server has it already
    kTryLater,   // 436, 4xx at the greeting, no connection, a broken exchange, the time limit
    kRefused,    // 437: the server does not want it, ever
    kNoPermission,  // 480, 502 and other 5xx replies: the server refuses this client
  } verdict = kTryLater;
  std::string reply;  // the server's reply line, or what went wrong
};

// The article has LF line ends; it goes out with CR LF and dot-stuffed. The
// whole exchange, connecting included, ends within `seconds`.
FeedOutcome FeedByIhave(const std::string& host, const std::string& port, std::string_view article,
                        std::string_view message_id, int seconds);

// The Message-ID of the article's header, or empty.
std::string ArticleMessageId(std::string_view article);

// The article as NNTP carries it: CR LF line ends, a line starting with "."
// gets another, ended by a line holding only ".".
std::string NntpText(std::string_view article);

// Where INN's own programs reach the local news server, from the text of its
// inn.conf: "server" (default localhost) and "port" (default 119).
void InnServerFrom(std::string_view inn_conf, std::string* host, std::string* port);
