// The NNTP routes of one tavorin-deliver run: one connection per route,
// opened at the route's first pair and kept for the rest, over which each
// queued text goes as its article (the news-by-mail wrapping and the mail
// header taken off by news/news_by_mail, CR LF, dot-stuffed) by POST, IHAVE
// or CHECK/TAKETHIS. A route whose connection, TLS or login failed, or whose
// server refused this client, is not tried again in the run.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "queue/queued_text.h"
#include "news/news_route.h"
#include "news/nntp_client.h"

struct RouteResult {
  OfferVerdict verdict = OfferVerdict::kTryLater;
  std::string reply;          // the server's line (escaped), or what went wrong
  bool route_closed = false;  // nothing more goes over this route in this run
  bool first_closing = false; // this pair is the one that closed it (its line is said once)
};

class NntpRoutes {
 public:
  explicit NntpRoutes(int exchange_seconds) : seconds_(exchange_seconds) {}
  ~NntpRoutes();

  // Offers one queued text (CR LF or LF lines, the mail header first, then
  // the article's lines each after "N") over the route.
  RouteResult Send(const Route& route, const QueuedText& text);
  // QUIT on every open connection.
  void CloseAll();

 private:
  struct Session {
    std::unique_ptr<NntpClient> client;
    bool closed = false;
    std::string closed_reply;
    bool streaming = false;
  };
  // The session's connection, opened and logged in on first use; false with
  // the session closed when that fails.
  bool Ready(const Route& route, Session& session, RouteResult* result);

  int seconds_;
  std::map<std::string, Session> sessions_;
};

// The queued text's article as the server gets it: false with why when the
// text is no news by mail (or holds what a server would misread).
bool CheckQueuedArticle(const QueuedText& text, std::string* why);

// The queued article's Message-ID (from the text's head) as one token "<...>", or empty.
std::string QueuedMessageId(std::string_view head);
