// Header fields of a mail or news text, looked up by name as RFC 5322 reads
// them: the name in any letter case, a colon, optional blanks, the value, and
// lines that start with a blank continuing the field before them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The value of `field` (one field's line, or its lines unfolded) when it is
// the field `name`: what follows the colon and the blanks after it.
// "Newsgroups:x" and "newsgroups:  x" are both the Newsgroups field "x".
std::optional<std::string_view> FieldValue(std::string_view field, std::string_view name);

// The header block of `text`: its lines up to the first empty one (LF or CR
// LF line ends). With `line_prefix`, every line of the block starts with it
// and is read without it (the article inside a queued text, whose lines start
// with "N"); a line without it ends the block as an empty line does.
class HeaderFields {
 public:
  explicit HeaderFields(std::string_view text, std::string_view line_prefix = {})
      : text_(text), prefix_(line_prefix) {}

  // The next whole field, continuation lines joined with their line ends
  // removed (the blank that starts each stays); false after the last.
  bool Next(std::string* field);

 private:
  std::string_view Line();  // the line at at_, without its prefix and line end; moves past it
  std::string_view text_, prefix_;
  std::size_t at_ = 0;
  bool ended_ = false;
  std::optional<std::string_view> pending_;
};

// The first field `name` of the header block, unfolded; nullopt when there is none.
std::optional<std::string> HeaderFieldValue(std::string_view text, std::string_view name,
                                            std::string_view line_prefix = {});
// How many fields `name` the header block holds.
std::size_t CountHeaderFields(std::string_view text, std::string_view name, std::string_view line_prefix = {});
