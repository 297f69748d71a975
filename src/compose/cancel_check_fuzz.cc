// AuthorAddress (who may cancel an article) and ExtractMessageId on any
// line, each held against a reading of its own written another way: the
// author's address from a recursive reading of comments and quoted strings
// and a pattern for the two address forms; a message ID is empty or runs
// from "<" to ">".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "compose/cancel_check.h"
#include "support/fuzz_support.h"

namespace {

// Skips the comment that opens at v[i] (nested, with "\" escapes); the index
// after it, or nothing when it is not closed.
std::optional<std::size_t> AfterComment(std::string_view v, std::size_t i) {
  for (++i; i < v.size();) {
    if (v[i] == '\\') {
      i += 2;
    } else if (v[i] == '(') {
      std::optional<std::size_t> after = AfterComment(v, i);
      if (!after) return std::nullopt;
      i = *after;
    } else if (v[i] == ')') {
      return i + 1;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

// The same for the quoted string that opens at v[i].
std::optional<std::size_t> AfterQuoted(std::string_view v, std::size_t i) {
  for (++i; i < v.size(); ++i) {
    if (v[i] == '\\') {
      ++i;
    } else if (v[i] == '"') {
      return i + 1;
    }
  }
  return std::nullopt;
}

// The value with each comment and quoted string as one space; nothing when
// one is not closed or a ")" stands outside any comment.
std::optional<std::string> Bare(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size();) {
    std::optional<std::size_t> after;
    if (v[i] == '(') {
      after = AfterComment(v, i);
    } else if (v[i] == '"') {
      after = AfterQuoted(v, i);
    } else if (v[i] == ')') {
      return std::nullopt;
    } else {
      out += v[i++];
      continue;
    }
    if (!after) return std::nullopt;
    out += ' ';
    i = *after;
  }
  return out;
}

std::string ReferenceAuthor(std::string_view value) {
  const std::optional<std::string> bare = Bare(value);
  if (!bare || bare->find_first_of(",;") != std::string::npos) return {};
  // "name <address>" (blanks inside the brackets are not part of it) or one bare word.
  static const std::regex bracketed("^[^<>]*<[ \\t]*([^<>]*?)[ \\t]*>[ \\t]*$");
  static const std::regex word("^[ \\t]*([^ \\t<>]+)[ \\t]*$");
  std::smatch m;
  if (std::regex_match(*bare, m, bracketed) || std::regex_match(*bare, m, word)) return m[1].str();
  return {};
}

// A line that announces an ID but lacks the brackets gives no ID.
std::string ReferenceMessageId(std::string_view line) {
  std::string lower = fuzz::AsciiLower(std::string(line));
  std::size_t open = line.find('<');
  std::size_t close = line.find('>');
  bool id_line = lower.starts_with("nmessage-id: ") || lower.starts_with("message-id: ");
  bool list_line = !line.empty() && line[0] == '<' && close != std::string_view::npos;
  if (!id_line && !list_line) return {};
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  return std::string(line.substr(open, close - open + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size < 4096 ? size : 4096);

  const std::string author = AuthorAddress(input);
  FUZZ_CHECK(author == ReferenceAuthor(input));
  FUZZ_CHECK(author.find_first_of("<>,;") == std::string::npos);

  ShortText line = ShortText::Truncating(input);
  ShortText id = ExtractMessageId(line);
  FUZZ_CHECK(line.view().find(id.view()) != std::string_view::npos);
  FUZZ_CHECK(id.empty() || (id.At(1) == '<' && id.Last() == '>'));
  FUZZ_CHECK(id.view() == ReferenceMessageId(line.view()));
  return 0;
}
