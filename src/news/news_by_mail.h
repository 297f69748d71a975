// A mail message in news-by-mail form turned back into the news article it
// carries, for tavorin-receive (mail from the transport) and tavorin-deliver
// (the queued text, posted by NNTP): the mail header is dropped, every body
// line must start with "N", which is removed. The unwrapper takes the
// message one line at a time, so neither program holds more than a line of
// it; an article with a NUL, a bare CR or two Message-ID lines is refused,
// since a news server would refuse it or take the wrong one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class NewsByMailUnwrapper {
 public:
  // One line of the message without its LF and a CR before it (NextLine of
  // base/line_ends). When it is a line of the article, *article_line is that line
  // (pointing into `line`); false once the message is refused (why()).
  bool Take(std::string_view line, std::optional<std::string_view>* article_line);
  // After the message's last line: false when it was no news by mail.
  bool Finish();
  const std::string& why() const { return why_; }
  // The article's size as a news server stores it (CR LF line ends).
  std::uint64_t stored_size() const { return stored_size_; }

 private:
  bool Refuse(std::string why);

  bool in_mail_header_ = true;
  bool in_article_header_ = true;
  bool refused_ = false;
  std::size_t body_line_ = 0;
  std::size_t first_empty_line_ = 0;  // an empty body line: only more empty lines may follow
  int message_ids_ = 0;
  std::uint64_t stored_size_ = 0;
  std::string why_;
};

// The whole message at once: false with the reason, a phrase for the
// sender's bounce, when it is not in that form; then nothing of it may be
// fed to the news server. Lines may end with CR LF or LF; empty lines after
// the last body line (added by some transports) are dropped. The article
// has LF line ends.
bool UnwrapNewsByMail(std::string_view message, std::string* article, std::string* why);
