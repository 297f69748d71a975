/*
 * Turns a control message into a mail for the news administrator. CommandForAPerson picks out the
 * commands that need one, and its result is what AdminNotice expects as `command`. AdminNotice
 * then takes the header values, decodes their encoded-words and puts each on a single line, and
 * adds the body converted from ISO-2022-JP. Decoding comes before cleaning throughout, because
 * decoded text can itself hold controls and line ends. No state is kept between calls.
 */
#include "receive/admin_notice.h"

#include <vector>

#include "base/ascii_case.h"
#include "base/base64.h"
#include "base/header_field.h"
#include "base/line_ends.h"
#include "base/utf8_sequence.h"
#include "os/charset_converter.h"

// A missing header and an empty one look the same to the callers.
std::string ArticleHeaderValue(std::string_view article, std::string_view name) {
  return HeaderFieldValue(article, name).value_or("");
}

namespace {

std::string Body(std::string_view article) {
  std::size_t at = article.find("\n\n");
  std::size_t skip = 2;
  std::size_t crlf = article.find("\r\n\r\n");
  // The earlier blank line wins: an article with CR LF line ends may have a bare "\n\n" further
  // down in its body. "\r\n\r\n" itself contains no "\n\n", so both searches are needed.
  if (crlf != std::string_view::npos && (at == std::string_view::npos || crlf < at)) {
    at = crlf;
    skip = 4;
  }
  if (at == std::string_view::npos) return {};
  std::string body;
  for (char c : article.substr(at + skip)) {
    if (c != '\r') body += c;
  }
  return body;
}

// Well-formed UTF-8 with the controls a mail line must not hold: a byte that
// begins no character becomes "?", a control other than LF and TAB a blank.
std::string CleanUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* stop = p + text.size();
  while (p < stop) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the ASCII test below
    // without this cast.
    const unsigned char b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
      out += (b < 0x20 && b != '\n' && b != '\t') || b == 0x7f ? ' ' : static_cast<char>(b);
      ++p;
    } else if (std::size_t n = Utf8SequenceLength(p, stop)) {
      out.append(p, n);
      p += n;
    } else {
      // Moves on by one byte only, so what follows a broken character is still read: E3 41 gives
      // "?A".
      out += '?';
      ++p;
    }
  }
  return out;
}

// One line of the mail: no line end inside it.
std::string OneLine(std::string_view text) {
  // CleanUtf8 has already made CR a blank; with LF replaced as well, a value from the article
  // cannot start a line of its own in the mail.
  std::string out = CleanUtf8(text);
  for (char& c : out) {
    if (c == '\n') c = ' ';
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One encoded-word's text in UTF-8, or false when it is none this reads.
bool DecodeWord(std::string_view word, std::string* out) {
  // =?charset?enc?text?=
  if (!word.starts_with("=?") || !word.ends_with("?=")) return false;
  std::string_view inner = word.substr(2, word.size() - 4);
  std::size_t q1 = inner.find('?');
  // Exactly one character must stand between the two question marks: in "iso-2022-jp?B?..." q1 is
  // 11, the encoding is at 12 and the next "?" at 13.
  if (q1 == std::string_view::npos || q1 + 2 >= inner.size() || inner[q1 + 2] != '?') return false;
  std::string charset = AsciiLowered(inner.substr(0, q1));
  // "utf-8*en" is treated as "utf-8".
  std::size_t star = charset.find('*');  // a language tag
  if (star != std::string::npos) charset.resize(star);
  // Setting this bit makes an ASCII letter small, so "B" and "b" are the same.
  const char encoding = static_cast<char>(inner[q1 + 1] | 0x20);
  std::string_view text = inner.substr(q1 + 3);
  // Collected apart from *out, which is appended to only once encoding and charset are both known,
  // so a false result leaves it unchanged.
  std::string bytes;
  if (encoding == 'b') {
    if (!DecodeBase64(text, bytes)) return false;
  } else if (encoding == 'q') {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '_') {
        bytes += ' ';
      } else if (text[i] == '=' && i + 2 < text.size() + 0 && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
        // "=41" gives 4 * 16 + 1 = 65, an "A". An "=" without two hex digits after it is kept as
        // it stands.
        bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
        i += 2;
      } else {
        bytes += text[i];
      }
    }
  } else {
    return false;
  }
  if (charset == "iso-2022-jp") {
    *out += Iso2022JpToUtf8(bytes);
  } else if (charset == "utf-8" || charset == "us-ascii") {
    *out += bytes;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string Iso2022JpToUtf8(std::string_view text) {
  enum Mode { kAscii, kJis0208, kKatakana } mode = kAscii;
  // Shift-JIS needs no escapes, so the modes are resolved here and a single conversion at the end
  // yields UTF-8.
  std::string sjis;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x1b && i + 2 < text.size() + 0) {
      std::string_view esc = text.substr(i + 1, 2);
      if (esc == "$B" || esc == "$@") {
        mode = kJis0208;
      } else if (esc == "(B" || esc == "(J") {
        mode = kAscii;
      } else if (esc == "(I") {
        mode = kKatakana;
      } else {
        sjis += '?';
        // Steps over the escape byte alone; the next two are read again in the current mode, so
        // ESC "$A" in ASCII gives "?$A".
        i += 1;
        continue;
      }
      i += 3;
      continue;
    }
    // Tested before the two-byte branch, so a line end is not taken as the first half of a
    // character, and a missing escape spoils no more than its own line.
    if (c == '\n' || c == '\r') {
      mode = kAscii;  // each line starts in ASCII
      sjis += static_cast<char>(c);
      ++i;
      continue;
    }
    if (mode == kJis0208) {
      if (i + 1 >= text.size()) {
        sjis += '?';
        break;
      }
      const unsigned j1 = c, j2 = static_cast<unsigned char>(text[i + 1]);
      if (j1 < 0x21 || j1 > 0x7e || j2 < 0x21 || j2 > 0x7e) {
        sjis += '?';
        i += 2;
        continue;
      }
      // Two JIS rows share one lead byte. Rows up to 0x5e give 0x81 to 0x9f and later ones start
      // at 0xe0, leaving out the range of the single-byte katakana.
      const unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5e ? 0x70 : 0xb0);
      // Odd rows fill the lower half of the trail bytes, passing over 0x7f (0x5f gives 0x7e, 0x60
      // gives 0x80); even rows fill the upper half. JIS 24 22 becomes 82 A0, and 25 22 becomes 83
      // 41.
      const unsigned s2 = j2 + ((j1 & 1) ? (j2 >= 0x60 ? 0x20 : 0x1f) : 0x7e);
      sjis += static_cast<char>(s1);
      sjis += static_cast<char>(s2);
      i += 2;
    } else if (mode == kKatakana) {
      // 0x21 to 0x5f map to 0xa1 to 0xdf, the single-byte katakana of Shift-JIS.
      sjis += c >= 0x21 && c <= 0x5f ? static_cast<char>(c + 0x80) : '?';
      ++i;
    } else {
      sjis += c < 0x80 ? static_cast<char>(c) : '?';
      ++i;
    }
  }
  return ConvertText(sjis, Charset::kShiftJis, Charset::kUtf8).text;
}

std::string DecodedHeaderValue(std::string_view value) {
  std::string out;
  std::size_t i = 0;
  bool after_word = false;
  // Blanks wait here until it is known what follows: between two decoded words they are dropped,
  // otherwise they are written out. "=?utf-8?Q?a?= =?utf-8?Q?b?=" gives "ab", but a plain b after
  // the first word gives "a b".
  std::string blanks;
  while (i < value.size()) {
    if (value.substr(i, 2) == "=?") {
      // The word ends at "?=" after its charset and encoding.
      std::size_t q1 = value.find('?', i + 2);
      std::size_t q2 = q1 == std::string_view::npos ? q1 : value.find('?', q1 + 1);
      // The search starts past q2 because Q text may begin with "=": in "=?utf-8?Q?=41?=" the
      // first "?=" is not the end.
      std::size_t end = q2 == std::string_view::npos ? q2 : value.find("?=", q2 + 1);
      std::string decoded;
      if (end != std::string_view::npos && DecodeWord(value.substr(i, end + 2 - i), &decoded)) {
        if (!after_word) out += blanks;
        blanks.clear();
        out += decoded;
        after_word = true;
        i = end + 2;
        continue;
      }
    }
    // A word that cannot be decoded comes through here too, character by character, and so stays
    // as written.
    const char c = value[i++];
    if (c == ' ' || c == '\t') {
      blanks += c;
      continue;
    }
    out += blanks;
    blanks.clear();
    out += c;
    after_word = false;
  }
  return out + blanks;
}

std::string CommandForAPerson(std::string_view article) {
  const std::string control = ArticleHeaderValue(article, "Control");
  std::size_t end = control.find_first_of(" \t");
  // Without a blank `end` is npos and the whole value is the command; "sendme <id> host" gives
  // "sendme".
  const std::string command = AsciiLowered(control.substr(0, end));
  for (const char* known : {"sendsys", "version", "addme", "delme", "alhave", "ihave", "sendme"}) {
    if (command == known) return command;
  }
  return {};
}

std::string AdminNotice(std::string_view article, std::string_view command, std::string_view to) {
  const std::string from = DecodedHeaderValue(ArticleHeaderValue(article, "From"));
  const std::string sender = DecodedHeaderValue(ArticleHeaderValue(article, "Sender"));
  // The site: the domain of the Sender (who sent it on the site's behalf), else of the From.
  std::string site;
  for (const std::string& who : {sender, from}) {
    std::size_t at = who.find('@');
    if (at == std::string::npos) continue;
    std::size_t end = who.find_first_of(" \t>()", at);
    site = who.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    if (!site.empty()) break;
  }
  for (char& c : site) {  // a host name, nothing else, goes into the Subject
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!plain) c = '?';
  }
  // Comes after the filter, which would turn the blanks of this phrase into "?".
  if (site.empty()) site = "an unknown site";
  std::string mail;
  // sendmail -t takes its recipients from the header, so a line end within `to` must not begin
  // another header line.
  mail += "To: " + OneLine(to) + "\n";
  // `command` goes in uncleaned, so it has to be one of the fixed words CommandForAPerson returns.
  mail += "Subject: " + std::string(command) + " from " + site + " needs a person\n";
  mail += "MIME-Version: 1.0\n";
  mail += "Content-Type: text/plain; charset=UTF-8\n";
  mail += "Content-Transfer-Encoding: 8bit\n";
  mail += "Auto-Submitted: auto-generated\n";
  mail += "\n";
  mail += "The site " + site + " sent a " + std::string(command) +
          " control message to this news server, which does not carry it out:\n"
          "the server filed it with the control messages and did nothing else.\n"
          "If the request is to be granted, it is yours to do by hand.\n\n";
  mail += "Control:    " + OneLine(DecodedHeaderValue(ArticleHeaderValue(article, "Control"))) + "\n";
  mail += "Subject:    " + OneLine(DecodedHeaderValue(ArticleHeaderValue(article, "Subject"))) + "\n";
  mail += "From:       " + OneLine(from) + "\n";
  if (!sender.empty()) mail += "Sender:     " + OneLine(sender) + "\n";
  mail += "Message-ID: " + OneLine(ArticleHeaderValue(article, "Message-ID")) + "\n";
  mail += "Date:       " + OneLine(ArticleHeaderValue(article, "Date")) + "\n";
  // The conversion must come first: CleanUtf8 would blank the escape bytes that mark the Japanese
  // text.
  const std::string body = CleanUtf8(Iso2022JpToUtf8(Body(article)));
  if (!body.empty()) mail += "\nIts body:\n\n" + body + (body.ends_with('\n') ? "" : "\n");
  return mail;
}
