// One NNTP client for the site's two programs: tavorin-deliver posting or
// feeding the queue to a news server, tavorin-receive offering a received
// article to its own server. It connects (TLS from the first byte, STARTTLS,
// or plain only where the caller says so), reads the greeting, asks for
// CAPABILITIES, and speaks MODE READER, AUTHINFO USER/PASS, POST, IHAVE,
// MODE STREAM with CHECK/TAKETHIS, QUIT. Every exchange is bounded by the
// time limit, every reply line by kNntpReplyLimit; a reply's unprintable bytes
// are shown escaped. The offers below judge the server's answers as RFC 3977
// and RFC 4644 allow them at each step: an article counts as taken only on
// the answer that comes after the article was sent.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TlsStream;

inline constexpr std::size_t kNntpReplyLimit = 2048;

enum class NntpSecurity {
  kTls,       // nntps: TLS from the first byte
  kStartTls,  // nntp: STARTTLS before anything else, or nothing
  kPlain,     // nntp with tls=none: plain text, never credentials
};

struct NntpServer {
  std::string host, port;
  NntpSecurity security = NntpSecurity::kTls;
  std::string ca_file;  // empty: the system's store
};

// The answer to one step: the reply's code (0 when the line is no NNTP reply
// or none came) and its line, escaped; or, when the exchange broke off
// (connection, time limit, TLS), why.
struct NntpReply {
  int code = 0;
  std::string text;
  bool broken = false;
  bool tls_failed = false;  // the handshake or the certificate check failed: nothing was sent
};

class NntpClient {
 public:
  explicit NntpClient(int exchange_seconds);
  ~NntpClient();
  NntpClient(const NntpClient&) = delete;
  NntpClient& operator=(const NntpClient&) = delete;

  // Connects, secures the connection as `server` says and reads the greeting
  // (200 or 201 for a usable server). On a STARTTLS route only CAPABILITIES
  // and STARTTLS go before the handshake, whatever the server offers or
  // answers, and what it offered then is forgotten.
  NntpReply Open(const NntpServer& server);
  bool secure() const;
  // CAPABILITIES; afterwards Offers tells whether a capability (its first
  // word, in any case) was listed.
  NntpReply Capabilities();
  bool Offers(std::string_view capability) const;

  // One command line and its reply. A line holding CR or LF is not sent.
  NntpReply Command(std::string_view line);
  // AUTHINFO USER and PASS (RFC 4643); refused without sending anything when
  // the connection is not TLS.
  NntpReply Authenticate(const std::string& user, const std::string& password);

  // The article, one line at a time without its line end: dot-stuffed, CR LF
  // added, sent in blocks as it comes. EndArticle sends the closing "." and
  // reads the answer.
  bool SendArticleLine(std::string_view line, std::string* why);
  NntpReply EndArticle();
  // A command whose reply comes only after the article (TAKETHIS).
  bool SendCommandOnly(std::string_view line, std::string* why);
  void Quit();
  // Closes the connection without another word (an article broken off must
  // not end with its "." line).
  void Abandon();

 private:
  NntpReply ReadReply();
  bool Flush(std::string* why);

  int seconds_;
  std::unique_ptr<TlsStream> stream_;
  std::vector<std::string> capabilities_;
  std::string pending_;
  bool open_ = false;
};

// What becomes of one offered article.
enum class OfferVerdict {
  kTaken,         // 240, 235, 239 after the article
  kHadIt,         // 435, 438, a POST's "441 435": the server has it already
  kTryLater,      // 400, 403, 436, 431, no reply, a reply the step does not allow, the time limit
  kRefused,       // 437, 439, 441: refused for good, the reply says why
  kNoPermission,  // 480, 481, 482, 483, 502 and the other 5xx: this client may not do it
};

struct Offer {
  OfferVerdict verdict = OfferVerdict::kTryLater;
  std::string reply;  // the server's line (escaped), or what went wrong
  bool connection_lost = false;  // no reply came, or the article broke off: the connection is no use any more
};

// Sends the article's lines by calling SendArticleLine; false with *why when
// the article cannot be read or sent.
using ArticleLines = std::function<bool(NntpClient& client, std::string* why)>;

Offer OfferByIhave(NntpClient& client, std::string_view message_id, const ArticleLines& article);
Offer OfferByPost(NntpClient& client, const ArticleLines& article);
// CHECK, then TAKETHIS when the server wants it (RFC 4644).
Offer OfferByStreaming(NntpClient& client, std::string_view message_id, const ArticleLines& article);

// The verdict of a reply to a step whose own answers are `allowed`; the
// replies any command may get (RFC 3977 3.2.1) are judged too, anything else
// is no answer the step allows (try later).
Offer JudgeReply(const NntpReply& reply, std::string_view step, std::initializer_list<int> allowed);

// A server's line as it may be shown: bytes other than printable ASCII as \xHH.
std::string EscapedReply(std::string_view line);
