// The mail that tells the peer's news administrator about a control message
// addressed to this site that the news server does not carry out (sendsys,
// version, addme, delme, alhave, ihave, sendme): a person has to act on it.
#pragma once

#include <string>
#include <string_view>

// The value of the article's first header line of that name (any letter
// case), continuation lines joined; empty when there is none.
std::string ArticleHeaderValue(std::string_view article, std::string_view name);

// The command of the article's Control header (lower case) when it is one
// of those, else empty.
std::string CommandForAPerson(std::string_view article);

// The whole mail (header and body, LF line ends) for sendmail -t: plain
// UTF-8, To `to`, saying which site asked what, with the article's Subject,
// Control, From (encoded-words decoded) and its body (ISO-2022-JP decoded).
std::string AdminNotice(std::string_view article, std::string_view command, std::string_view to);

// ISO-2022-JP text (ASCII, JIS X 0208, JIS X 0201 Roman and katakana) in
// UTF-8; a sequence it cannot read becomes "?".
std::string Iso2022JpToUtf8(std::string_view text);

// A header value with its MIME encoded-words (B and Q, ISO-2022-JP, UTF-8 or
// US-ASCII) decoded into UTF-8; blanks between two encoded-words go.
std::string DecodedHeaderValue(std::string_view value);
