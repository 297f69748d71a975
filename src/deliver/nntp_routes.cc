#include "deliver/nntp_routes.h"

#include "deliver/queue_age.h"
#include "news/news_by_mail.h"

namespace {

RouteResult Closing(OfferVerdict verdict, std::string reply) {
  RouteResult r;
  r.verdict = verdict;
  r.reply = std::move(reply);
  r.route_closed = true;
  r.first_closing = true;
  return r;
}

// Every article line of the queued text, through the client.
bool SendQueuedLines(const QueuedText& text, NntpClient& client, std::string* why) {
  NewsByMailUnwrapper unwrapper;
  std::optional<std::string_view> article_line;
  const bool read = text.ForEachLine(
      [&](std::string_view line, std::string* line_why) {
        if (!unwrapper.Take(line, &article_line)) {
          *line_why = unwrapper.why();
          return false;
        }
        return !article_line || client.SendArticleLine(*article_line, line_why);
      },
      why);
  if (!read) return false;
  if (!unwrapper.Finish()) {
    *why = unwrapper.why();
    return false;
  }
  return true;
}

}  // namespace

bool CheckQueuedArticle(const QueuedText& text, std::string* why) {
  NewsByMailUnwrapper unwrapper;
  std::optional<std::string_view> article_line;
  const bool read = text.ForEachLine(
      [&](std::string_view line, std::string* line_why) {
        if (unwrapper.Take(line, &article_line)) return true;
        *line_why = unwrapper.why();
        return false;
      },
      why);
  if (!read) return false;
  if (unwrapper.Finish()) return true;
  *why = unwrapper.why();
  return false;
}

std::string QueuedMessageId(std::string_view head) {
  std::string_view id = QueuedHeaderValue(head, "Message-ID").value_or("");
  while (!id.empty() && (id.front() == ' ' || id.front() == '\t')) id.remove_prefix(1);
  while (!id.empty() && (id.back() == ' ' || id.back() == '\t' || id.back() == '\r')) id.remove_suffix(1);
  if (id.size() < 3 || id.front() != '<' || id.back() != '>') return {};
  for (char c : id) {
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f) return {};
  }
  return std::string(id);
}

NntpRoutes::~NntpRoutes() { CloseAll(); }

void NntpRoutes::CloseAll() {
  for (auto& [name, session] : sessions_) {
    if (session.client && !session.closed) session.client->Quit();
    session.client.reset();
  }
}

bool NntpRoutes::Ready(const Route& route, Session& session, RouteResult* result) {
  if (session.client) return true;
  session.client = std::make_unique<NntpClient>(seconds_);
  NntpClient& client = *session.client;
  auto close = [&](OfferVerdict verdict, std::string reply) {
    *result = Closing(verdict, std::move(reply));
    session.closed = true;
    session.closed_reply = result->reply;
    client.Abandon();
    return false;
  };
  const NntpReply greeting = client.Open(route.server);
  if (greeting.broken || (greeting.code != 200 && greeting.code != 201)) {
    const Offer judged = JudgeReply(greeting, "as a greeting", {});
    return close(judged.verdict, judged.reply);
  }
  const NntpReply caps = client.Capabilities();
  if (caps.broken) return close(OfferVerdict::kTryLater, caps.text);
  if (route.post && client.Offers("MODE-READER")) {
    const NntpReply reader = client.Command("MODE READER");
    if (reader.broken || (reader.code != 200 && reader.code != 201)) {
      const Offer judged = JudgeReply(reader, "to MODE READER", {});
      return close(judged.verdict, judged.reply);
    }
  }
  if (!route.auth_file.empty()) {
    NntpCredentials credentials;
    std::string why;
    if (!ReadNntpCredentials(route.auth_file, route.server.host, &credentials, &why)) {
      return close(OfferVerdict::kNoPermission, why);
    }
    const NntpReply login = client.Authenticate(credentials.user, credentials.password);
    std::fill(credentials.password.begin(), credentials.password.end(), '\0');
    if (login.broken) return close(OfferVerdict::kTryLater, login.text);
    if (login.code != 281) return close(OfferVerdict::kNoPermission, login.text);
  }
  if (!route.post && client.Offers("STREAMING")) {
    const NntpReply mode = client.Command("MODE STREAM");
    if (mode.broken) return close(OfferVerdict::kTryLater, mode.text);
    session.streaming = mode.code == 203;
  }
  return true;
}

RouteResult NntpRoutes::Send(const Route& route, const QueuedText& text) {
  // Lines that differ only in their files are routes of their own.
  Session& session = sessions_[route.shown + "\n" + route.auth_file + "\n" + route.server.ca_file];
  RouteResult result;
  if (session.closed) {
    result.route_closed = true;
    result.reply = session.closed_reply;
    return result;
  }
  if (!Ready(route, session, &result)) return result;
  NntpClient& client = *session.client;
  const ArticleLines lines = [&text](NntpClient& c, std::string* why) { return SendQueuedLines(text, c, why); };
  Offer offer;
  if (route.post) {
    offer = OfferByPost(client, lines);
  } else {
    const std::string id = QueuedMessageId(text.head());
    offer = session.streaming ? OfferByStreaming(client, id, lines) : OfferByIhave(client, id, lines);
  }
  result.verdict = offer.verdict;
  result.reply = offer.reply;
  // A refusal of this client, or a connection that broke, ends the route for this run.
  if (offer.verdict == OfferVerdict::kNoPermission || offer.connection_lost) {
    session.closed = true;
    session.closed_reply = offer.reply;
    result.route_closed = true;
    result.first_closing = true;
    client.Abandon();
  }
  return result;
}
