/*
 * Speaks NNTP with one server over a TlsStream and turns its replies into verdicts on an article.
 * Open comes first, then Authenticate where a login is needed, then one of the OfferBy functions
 * for an article, and Quit or Abandon at the end. Article lines gather in pending_ and leave in
 * blocks; Command flushes that buffer before it sends, which keeps the order on the wire. An offer
 * asks first, sends the article only on a go-ahead code, and passes the final reply through
 * JudgeReply.
 */
#include "news/nntp_client.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "os/tls_stream.h"

namespace {

// Once pending_ reaches this size it is sent, so the client holds at most about one block and one
// line of an article.
constexpr std::size_t kSendBlock = 64 * 1024;
constexpr std::size_t kCapabilityLines = 512;

// Gives 0 for anything that is not a reply line: "200 ok" and "200" give 200, but "2000", "99 x"
// and "600 x" give 0.
int CodeOf(std::string_view line) {
  if (line.size() < 3) return 0;
  int code = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  if (code < 100 || code > 599) return 0;
  return line.size() == 3 || line[3] == ' ' ? code : 0;
}

NntpReply Broken(std::string why, bool tls = false) {
  NntpReply r;
  r.broken = true;
  r.tls_failed = tls;
  r.text = std::move(why);
  return r;
}

// A CR or LF inside a command would let the server read one command as two.
bool HoldsLineEnd(std::string_view line) { return line.find_first_of("\r\n") != std::string_view::npos; }

Offer Verdict(OfferVerdict verdict, std::string reply) { return Offer{verdict, std::move(reply), false}; }

// Also kTryLater, but the last field is true, which sets a broken exchange apart from a server
// that answered "later".
Offer Lost(std::string reply) { return Offer{OfferVerdict::kTryLater, std::move(reply), true}; }

}  // namespace

// The backslash is doubled so that an escape cannot be confused with text the server sent. A line
// feed, 0x0a, becomes "\x0a": the high four bits give "0", the low four "a". The unsigned copy
// keeps bytes from 0x80 up from giving a negative index where char is signed.
std::string EscapedReply(std::string_view line) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f && b != '\\') {
      out += c;
    } else if (b == '\\') {
      out += "\\\\";
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

NntpClient::NntpClient(int exchange_seconds) : seconds_(exchange_seconds) {}
// Defined here, where tls_stream.h makes TlsStream a complete type that can be deleted.
NntpClient::~NntpClient() = default;

bool NntpClient::secure() const { return stream_ != nullptr && stream_->secure(); }

// The names were stored in capitals, so `capability` must be given in capitals too. The answer
// reflects the last Capabilities call and is false for everything right after Open.
bool NntpClient::Offers(std::string_view capability) const {
  return std::find(capabilities_.begin(), capabilities_.end(), capability) != capabilities_.end();
}

// The code is taken from the raw line, the text from its escaped form. A line without a valid code
// is not broken: it comes back with code 0, for JudgeReply to sort out.
NntpReply NntpClient::ReadReply() {
  std::string line, why;
  if (!stream_->ReadLine(kNntpReplyLimit, &line, &why)) return Broken(why);
  NntpReply r;
  r.code = CodeOf(line);
  r.text = EscapedReply(line);
  return r;
}

// A greeting other than 200 or 201 is returned as it came, so the caller must look at the code as
// well as at `broken`. Any TLS failure drops the connection through tls_failed.
NntpReply NntpClient::Open(const NntpServer& server) {
  stream_ = std::make_unique<TlsStream>(seconds_);
  capabilities_.clear();
  pending_.clear();
  open_ = false;
  const std::string where = server.host + " port " + server.port;
  std::string why;
  // Without TLS where TLS was asked for, not another word goes to the server.
  auto tls_failed = [&](std::string text) {
    Abandon();
    return Broken("TLS with " + where + " failed: " + text, true);
  };
  if (!stream_->Connect(server.host, server.port, &why)) return Broken("cannot connect to " + where + ": " + why);
  open_ = true;
  // On an nntps port the server sends its greeting inside TLS, so the handshake must come before
  // the first read.
  if (server.security == NntpSecurity::kTls && !stream_->StartTls(server.host, server.ca_file, &why)) {
    return tls_failed(why);
  }
  NntpReply greeting = ReadReply();
  if (greeting.broken) return Broken("no greeting from the news server: " + greeting.text);
  if (greeting.code != 200 && greeting.code != 201) return greeting;
  if (server.security == NntpSecurity::kStartTls) {
    NntpReply caps = Capabilities();
    if (caps.broken) {
      Abandon();
      return caps;
    }
    if (!Offers("STARTTLS")) {
      return tls_failed("the server does not offer STARTTLS" +
                        (caps.code == 101 ? std::string() : " (CAPABILITIES: " + caps.text + ")"));
    }
    NntpReply started = Command("STARTTLS");
    if (started.broken) {
      Abandon();
      return started;
    }
    if (started.code != 382) return tls_failed("STARTTLS was answered " + started.text);
    if (!stream_->StartTls(server.host, server.ca_file, &why)) {
      return tls_failed(why);
    }
  }
  // What the server offered before the handshake is forgotten (RFC 4642).
  capabilities_.clear();
  return greeting;
}

// An answer other than 101 leaves the list empty and is not an error here; the caller judges it.
// After 101, lines are read up to the single dot, and the first word of each is kept: "AUTHINFO
// USER" is stored as "AUTHINFO".
NntpReply NntpClient::Capabilities() {
  capabilities_.clear();
  NntpReply r = Command("CAPABILITIES");
  if (r.broken || r.code != 101) return r;
  for (std::size_t n = 0;; ++n) {
    std::string line, why;
    if (!stream_->ReadLine(kNntpReplyLimit, &line, &why)) return Broken("the list of capabilities broke off: " + why);
    if (line == ".") break;
    // Tested after the dot, so a list of exactly 512 lines still passes.
    if (n == kCapabilityLines) return Broken("a list of capabilities longer than " + std::to_string(kCapabilityLines) + " lines");
    std::string name = line.substr(0, line.find(' '));
    for (char& c : name) c = AsciiUpper(c);
    capabilities_.push_back(std::move(name));
  }
  return r;
}

NntpReply NntpClient::Command(std::string_view line) {
  if (stream_ == nullptr || !open_) return Broken("not connected");
  if (HoldsLineEnd(line)) return Broken("a command holding a line end is not sent");
  stream_->SetDeadline(seconds_);
  std::string why;
  // Anything still in pending_ was queued earlier and must reach the server before this command.
  if (!Flush(&why) || !stream_->Send(std::string(line) + "\r\n", &why)) return Broken(why);
  NntpReply r = ReadReply();
  // Just the first word of the command is quoted, which keeps a password sent with AUTHINFO PASS
  // out of the text.
  if (r.broken) r.text = "no answer to " + std::string(line.substr(0, line.find(' '))) + ": " + r.text;
  return r;
}

// 381 asks for the password; any other answer to the user name ends the exchange and is returned
// for the caller to judge.
NntpReply NntpClient::Authenticate(const std::string& user, const std::string& password) {
  if (!secure()) return Broken("credentials are never sent without TLS");
  if (user.empty() || HoldsLineEnd(user) || HoldsLineEnd(password)) return Broken("an unusable user name or password");
  NntpReply r = Command("AUTHINFO USER " + user);
  if (r.broken || r.code != 381) return r;
  r = Command("AUTHINFO PASS " + password);
  if (r.broken) r.text = "no answer to AUTHINFO PASS";
  return r;
}

// The buffer is emptied even when sending failed, so a later call does not send the same bytes
// again.
bool NntpClient::Flush(std::string* why) {
  if (pending_.empty()) return true;
  stream_->SetDeadline(seconds_);
  const bool sent = stream_->Send(pending_, why);
  pending_.clear();
  return sent;
}

// A leading dot is doubled, since a line of one dot would end the article: "." goes out as "..".
// True mostly means queued, not sent; a broken connection may show only at a later line or in
// EndArticle.
bool NntpClient::SendArticleLine(std::string_view line, std::string* why) {
  if (line.find('\n') != std::string_view::npos) {
    *why = "an article line holding a line feed";
    return false;
  }
  if (line.starts_with('.')) pending_ += '.';
  pending_ += line;
  pending_ += "\r\n";
  return pending_.size() < kSendBlock || Flush(why);
}

// Queues the command without waiting for an answer; it leaves together with the article lines that
// follow. It is not dot-doubled, being no part of the article.
bool NntpClient::SendCommandOnly(std::string_view line, std::string* why) {
  if (stream_ == nullptr || !open_ || HoldsLineEnd(line)) {
    *why = "not sent";
    return false;
  }
  pending_ += line;
  pending_ += "\r\n";
  return true;
}

// The last article line already ended with CR LF, so this completes the CR LF, dot, CR LF that
// closes the article. The server then gets a full new time limit for its answer.
NntpReply NntpClient::EndArticle() {
  pending_ += ".\r\n";
  std::string why;
  if (!Flush(&why)) return Broken("the article's transfer broke off: " + why);
  stream_->SetDeadline(seconds_);
  NntpReply r = ReadReply();
  if (r.broken) r.text = "no answer to the article: " + r.text;
  return r;
}

// Closes without QUIT. Afterwards Command answers "not connected" and secure() is false until Open
// is called again.
void NntpClient::Abandon() {
  stream_.reset();
  pending_.clear();
  open_ = false;
}

// Unsent data is dropped so that QUIT does not follow a fragment. The answer is read but has no
// effect.
void NntpClient::Quit() {
  if (stream_ == nullptr || !open_) return;
  pending_.clear();
  std::string why, ignored;
  stream_->SetDeadline(seconds_);
  if (stream_->Send("QUIT\r\n", &why)) stream_->ReadLine(kNntpReplyLimit, &ignored, &why);
  open_ = false;
}

// Codes that mean the same at any step are judged first, so 480 after IHAVE gives kNoPermission
// though the caller does not list it. Then a code outside `allowed` becomes kTryLater: 240 after
// IHAVE must not count as taken, as it answers POST.
Offer JudgeReply(const NntpReply& reply, std::string_view step, std::initializer_list<int> allowed) {
  if (reply.broken) return Lost(reply.text);
  const int code = reply.code;
  if (code == 0) return Verdict(OfferVerdict::kTryLater, "an answer that is no NNTP reply: " + reply.text);
  switch (code) {
    case 400: case 401: case 403:
      return Verdict(OfferVerdict::kTryLater, reply.text);
    case 480: case 481: case 482: case 483: case 500: case 501: case 502: case 503: case 504:
      return Verdict(OfferVerdict::kNoPermission, reply.text);
    default:
      break;
  }
  if (std::find(allowed.begin(), allowed.end(), code) == allowed.end()) {
    return Verdict(OfferVerdict::kTryLater, "an answer " + std::string(step) + " does not allow: " + reply.text);
  }
  switch (code) {
    case 235: case 239: case 240:
      return Verdict(OfferVerdict::kTaken, reply.text);
    case 435: case 438:
      return Verdict(OfferVerdict::kHadIt, reply.text);
    case 436: case 431:
      return Verdict(OfferVerdict::kTryLater, reply.text);
    case 440:
      return Verdict(OfferVerdict::kNoPermission, reply.text);
    case 441:
      // A reader server passes on its feed's answer: "441 435 Duplicate".
      if (reply.text.size() >= 8 && reply.text.compare(3, 5, " 435 ") == 0) return Verdict(OfferVerdict::kHadIt, reply.text);
      return Verdict(OfferVerdict::kRefused, reply.text);
    default:
      return Verdict(OfferVerdict::kRefused, reply.text);  // 437, 439
  }
}

namespace {

// `article` feeds its lines through client.SendArticleLine and must not send the closing dot,
// which EndArticle adds.
Offer SendArticle(NntpClient& client, const ArticleLines& article, std::string_view step,
                  std::initializer_list<int> allowed) {
  std::string why;
  if (!article(client, &why)) {
    client.Abandon();  // the server must not take half an article for the whole
    return Lost("the article's transfer broke off: " + why);
  }
  return JudgeReply(client.EndArticle(), step, allowed);
}

}  // namespace

// 335 asks for the article. Otherwise nothing is sent and the refusal is judged: 435 means the
// server has it, 436 try later, 437 refused.
Offer OfferByIhave(NntpClient& client, std::string_view message_id, const ArticleLines& article) {
  const NntpReply offered = client.Command("IHAVE " + std::string(message_id));
  if (offered.code != 335 || offered.broken) return JudgeReply(offered, "to IHAVE", {435, 436, 437});
  return SendArticle(client, article, "after the article", {235, 436, 437});
}

// POST names no Message-ID, so a duplicate shows up only after the whole article was sent, as a
// 441 reply that carries 435.
Offer OfferByPost(NntpClient& client, const ArticleLines& article) {
  const NntpReply offered = client.Command("POST");
  if (offered.code != 340 || offered.broken) return JudgeReply(offered, "to POST", {440});
  return SendArticle(client, article, "after the article", {240, 436, 441});
}

// CHECK asks first, and 238 is the go-ahead. TAKETHIS has no go-ahead of its own, so it is queued
// and the article follows at once; the one reply, 239 or 439, covers both.
Offer OfferByStreaming(NntpClient& client, std::string_view message_id, const ArticleLines& article) {
  const NntpReply checked = client.Command("CHECK " + std::string(message_id));
  if (checked.code != 238 || checked.broken) return JudgeReply(checked, "to CHECK", {431, 438});
  std::string why;
  if (!client.SendCommandOnly("TAKETHIS " + std::string(message_id), &why)) return Lost(why);
  return SendArticle(client, article, "after TAKETHIS", {239, 439});
}
