// tavorin-receive: the peer's end of news by mail. Reads one mail message,
// checks its form and offers the article it carries to the local news server
// by NNTP IHAVE, so that the server's answer reaches the transport (a refused
// article bounces with the server's reason); rnews when no server can be
// asked. The exit statuses are the ones a mail transport understands
// (sysexits). Nothing goes to standard output: a transport may put it in a
// bounce; every line goes to standard error, in English.
#include <cerrno>
#include <cstdint>
#include <optional>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/exit_codes.h"
#include "base/option_table.h"
#include "base/text_helpers.h"
#include "os/child_process.h"
#include "os/environment.h"
#include "dos/process_end.h"
#include "os/directory.h"
#include "os/stderr_report.h"
#include "os/system_log.h"
#include "os/tcp_stream.h"
#include "queue/envelope.h"
#include "receive/admin_notice.h"
#include "news/news_by_mail.h"
#include "news/news_route.h"
#include "receive/nntp_feed.h"
#include "receive/rnews_lookup.h"

namespace {

// The statuses, named in base/exit_codes.h.
constexpr int kFed = kReceiveFed;
constexpr int kUsage = kReceiveUsage;
constexpr int kNotNewsByMail = kReceiveDataError;
constexpr int kNoRnews = kReceiveUnavailable;
constexpr int kTryAgain = kReceiveTryAgain;

// How long the news server (or rnews) may take over one article.
constexpr int kDefaultSeconds = 300;
constexpr const char kInnConf[] = "/etc/news/inn.conf";

[[noreturn]] void Refuse(int code, const std::string& line) {
  ReportToStandardError("tavorin-receive: " + line);
  EndProcess(code);
}

void Say(const std::string& line) { ReportToStandardError("tavorin-receive: " + line); }

// Debian's inn2 makes "usenet" an alias of the news administrator.
constexpr const char kDefaultNotify[] = "usenet";

struct Options {
  std::string rnews;
  std::string notify = kDefaultNotify;  // empty: --no-notify
  std::string sendmail = "/usr/sbin/sendmail";
  std::string host, port;  // --server
  NntpSecurity security = NntpSecurity::kPlain;  // --server nntps:// or nntp:// (STARTTLS)
  std::string ca_file, auth_file;
  int seconds = kDefaultSeconds;
};

// Why the alias line was refused, then the usage line.
[[noreturn]] void Usage(const std::string& why) {
  Say(why);
  Refuse(kUsage,
         "usage: tavorin-receive [--server HOST:PORT|nntps://HOST[:PORT]|nntp://HOST[:PORT] [--ca FILE] "
         "[--auth FILE] | --rnews PATH] [--timeout SECONDS] [--notify ADDRESS | --no-notify] [--sendmail PATH]");
}


// HOST:PORT, [IPV6]:PORT.
bool SplitServer(const std::string& value, std::string* host, std::string* port) {
  std::size_t colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == value.size() || value.size() - colon > 6) return false;
  *host = value.substr(0, colon);
  *port = value.substr(colon + 1);
  if (host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  for (char c : *port) {
    if (c < '0' || c > '9') return false;
  }
  return !host->empty() && std::stoi(*port) > 0 && std::stoi(*port) < 65536;
}

// A local part, with or without "@domain": nothing sendmail could take for an option.
bool IsNotifyAddress(const std::string& value) {
  // The envelope's one rule for addresses (queue/envelope); a local part alone
  // is taken by the same rule, for this machine's mailbox.
  return IsPlainAddress(value.find('@') == std::string::npos ? value + "@localhost" : value);
}

// The options, one row each: its spelling, whether it takes a value, and
// what it sets (or why the value is refused).
struct ReceiveOptionRow {
  std::string_view name;
  bool takes_value;
  std::string (*set)(Options&, std::string_view value);
};
constexpr ReceiveOptionRow kOptions[] = {
    {"--rnews", true,
     [](Options& o, std::string_view value) -> std::string {
       if (value.empty()) return "the path is empty";
       o.rnews = value;
       return "";
     }},
    {"--server", true,
     [](Options& o, std::string_view value) -> std::string {
       const std::string given(value);
       if (value.starts_with("nntp")) {
         NntpServer server;
         std::string why;
         if (!ParseServerUri(given, &server, &why)) return why;
         o.host = server.host;
         o.port = server.port;
         o.security = server.security;
         return "";
       }
       if (!SplitServer(given, &o.host, &o.port)) {
         return QuotedValue(value) + " is no HOST:PORT (a port from 1 to 65535, [IPV6]:PORT), nntps://HOST[:PORT] "
                                     "or nntp://HOST[:PORT]";
       }
       return "";
     }},
    {"--ca", true,
     [](Options& o, std::string_view value) -> std::string {
       if (value.empty()) return "the path is empty";
       o.ca_file = value;
       return "";
     }},
    {"--auth", true,
     [](Options& o, std::string_view value) -> std::string {
       if (value.empty()) return "the path is empty";
       o.auth_file = value;
       return "";
     }},
    {"--notify", true,
     [](Options& o, std::string_view value) -> std::string {
       const std::string given(value);
       if (!IsNotifyAddress(given)) {
         return QuotedValue(value) + " is no plain address (a local part, alone or with \"@\" and a host name)";
       }
       o.notify = given;
       return "";
     }},
    {"--no-notify", false,
     [](Options& o, std::string_view) -> std::string {
       o.notify.clear();
       return "";
     }},
    {"--sendmail", true,
     [](Options& o, std::string_view value) -> std::string {
       if (value.empty()) return "the path is empty";
       o.sendmail = value;
       return "";
     }},
    {"--timeout", true,
     [](Options& o, std::string_view value) -> std::string {
       if (ParseTimeoutSeconds(value, &o.seconds)) return "";
       return QuotedValue(value) + " is no number of seconds from 1 to 86400";
     }},
};

Options ParseOptions() {
  Options options;
  std::vector<std::string> args;
  for (int i = 1; i <= ArgumentCount(); ++i) args.emplace_back(ArgumentAt(i));
  if (const std::string why = ReadOptions(args, kOptions, options); !why.empty()) Usage(why);
  if (!options.rnews.empty() && !options.host.empty()) Usage("--server and --rnews exclude each other");
  if ((!options.ca_file.empty() || !options.auth_file.empty()) && options.security == NntpSecurity::kPlain) {
    Usage("--ca and --auth need a TLS server: --server nntps://HOST[:PORT] or nntp://HOST[:PORT]");
  }
  return options;
}

// One line in the system log for each article: what it was, who sent it, what became of it.
void Log(const std::string& article, const std::string& result) {
  std::string control = ArticleHeaderValue(article, "Control");
  std::string id = ArticleMessageId(article);
  std::string from = ArticleHeaderValue(article, "Sender");
  if (from.empty()) from = ArticleHeaderValue(article, "From");
  LogToSystem("tavorin-receive", (id.empty() ? "-" : id) + " " +
                                     (control.empty() ? "-" : control.substr(0, control.find(' '))) + " from " +
                                     (from.empty() ? "-" : from.substr(0, 200)) + ": " + result);
}

// A site-addressed command the news server does not carry out goes to a person
// too. The article is in the server whatever becomes of this mail.
void NotifyIfNeeded(const Options& options, const std::string& article) {
  const std::string command = CommandForAPerson(article);
  if (command.empty() || options.notify.empty()) return;
  ChildEnd end = RunWithInput({options.sendmail, "-oi", "--", options.notify},
                              AdminNotice(article, command, options.notify), options.seconds);
  if (end.started && end.exited && end.code == 0) return;
  const std::string how = ChildEndInWords(end);
  Say("the " + command + " was fed, but the notice to " + options.notify + " was not sent: " + options.sendmail +
      " " + how);
}

// The answer of the news server decides the status the transport sees.
[[noreturn]] void EndWith(const Offer& outcome, const std::string& message_id, const std::string& where,
                          const Options& options, const std::string& article) {
  Log(article, "news server at " + where + ": " + outcome.reply);
  switch (outcome.verdict) {
    case OfferVerdict::kTaken:
      NotifyIfNeeded(options, article);
      EndProcess(kFed);
    case OfferVerdict::kHadIt:
      Say("the news server at " + where + " has " + message_id + " already: " + outcome.reply);
      EndProcess(kFed);
    case OfferVerdict::kRefused:
      Refuse(kNotNewsByMail, "the news server at " + where + " refused " + message_id + ": " + outcome.reply);
    case OfferVerdict::kNoPermission:
      Refuse(kNoRnews, "the news server at " + where + " does not take articles from this host: " + outcome.reply);
    case OfferVerdict::kTryLater:
      break;
  }
  Refuse(kTryAgain, "the news server at " + where + " did not take " + message_id + ": " + outcome.reply +
                        "; the transport tries again later");
}

[[noreturn]] void FeedToRnews(const Options& options, const std::string& article) {
  std::string rnews = options.rnews;
  const int seconds = options.seconds;
  if (rnews.empty()) {
    rnews = FindRnews(EnvValue("PATH"));
    if (rnews.empty()) Refuse(kNoRnews, "no news server configuration and no rnews on PATH or in /usr/lib/news/bin; nothing fed");
  } else if (!IsExecutableFile(rnews)) {
    Refuse(kNoRnews, rnews + " is not an executable file; nothing fed");
  }
  ChildEnd end = RunWithInput({rnews}, article, seconds);
  if (end.timed_out) {
    Refuse(kTryAgain, rnews + " did not finish within " + std::to_string(seconds) + " seconds and was killed");
  }
  if (!end.started) {
    int code = end.start_error == ENOENT || end.start_error == EACCES ? kNoRnews : kTryAgain;
    Refuse(code, "cannot run " + rnews + ": " + std::strerror(end.start_error));
  }
  if (!end.exited) Refuse(kTryAgain, rnews + " " + ChildEndInWords(end));
  Log(article, rnews + " " + ChildEndInWords(end) +
                   (end.code == 0 ? " (whether the server took it is not known)" : ""));
  if (end.code != 0) Refuse(kTryAgain, rnews + " " + ChildEndInWords(end));
  Say("fed to " + rnews + ", which does not tell whether the news server took the article");
  NotifyIfNeeded(options, article);
  EndProcess(kFed);
}

// The article the message carries, unwrapped as it is read: at most `limit`
// bytes of article (as the server stores it), one line of the message at a
// time beside it.
std::string ReadArticle(std::uint64_t limit) {
  const std::string too_large =
      "the article is larger than " + std::to_string(limit) + " bytes, the largest this site's news server takes "
      "(maxartsize in inn.conf); nothing fed";
  NewsByMailUnwrapper unwrapper;
  std::string article, pending;
  std::optional<std::string_view> line;
  auto take = [&](std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!unwrapper.Take(text, &line)) {
      Refuse(kNotNewsByMail, "not a news article in news-by-mail form: " + unwrapper.why() + "; nothing fed");
    }
    if (unwrapper.stored_size() > limit) Refuse(kNotNewsByMail, too_large);
    if (line) {
      article.append(*line);
      article += '\n';
    }
  };
  char chunk[65536];
  for (;;) {
    std::size_t got = 0;
    int err = 0;
    if (!ReadSome(0, chunk, sizeof chunk, &got, &err)) {
      Refuse(kTryAgain, std::string("cannot read the message: ") + std::strerror(err));
    }
    if (got == 0) break;
    std::string_view data(chunk, got);
    for (std::size_t lf; (lf = data.find('\n')) != std::string_view::npos; data.remove_prefix(lf + 1)) {
      if (pending.empty()) {
        take(data.substr(0, lf));
      } else {
        pending.append(data.substr(0, lf));
        take(pending);
        pending.clear();
      }
    }
    pending.append(data);
    // A line of the mail is at most an article line, its N and its CR longer.
    if (pending.size() > limit + 2) Refuse(kNotNewsByMail, too_large);
  }
  if (!pending.empty()) take(pending);
  if (!unwrapper.Finish()) {
    Refuse(kNotNewsByMail, "not a news article in news-by-mail form: " + unwrapper.why() + "; nothing fed");
  }
  return article;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  NameRuntimeReports("tavorin-receive");
  SetCommandLine(std::vector<std::string>(argv, argv + argc));
  const Options options = ParseOptions();

  // INN's settings: where its programs reach the server, and the largest article it takes.
  std::string inn_conf;
  bool have_inn_conf = false;
  {
    std::string inn_conf_path = EnvValue("INNCONF");
    if (inn_conf_path.empty()) inn_conf_path = kInnConf;
    int err = 0;
    have_inn_conf = ReadSystemFile(inn_conf_path, 1u << 20, &inn_conf, &err);
    if (!have_inn_conf) inn_conf.clear();
  }
  const std::uint64_t limit = InnArticleLimitFrom(inn_conf);
  const std::string article = ReadArticle(limit);

  // The news server's own answer when it can be asked (--server, or where
  // INN's configuration says its programs reach it); rnews only otherwise.
  std::string host = options.host, port = options.port;
  if (host.empty() && options.rnews.empty() && have_inn_conf) InnServerFrom(inn_conf, &host, &port);
  if (host.empty()) FeedToRnews(options, article);

  const std::string message_id = ArticleMessageId(article);
  if (message_id.empty()) Refuse(kNotNewsByMail, "the article has no usable Message-ID; nothing fed");
  const std::string where = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
  NntpServer server;
  server.host = host;
  server.port = port;
  server.security = options.host.empty() ? NntpSecurity::kPlain : options.security;
  server.ca_file = options.ca_file;
  NntpCredentials credentials;
  std::string why;
  if (!options.auth_file.empty() && !ReadNntpCredentials(options.auth_file, host, &credentials, &why)) {
    Refuse(kTryAgain, why + "; nothing fed");
  }
  EndWith(FeedByIhave(server, credentials, article, message_id, options.seconds), message_id, where, options,
          article);
}
