#include "jtext/jis_line.h"

#include <string>

#include "jtext/sjis_to_jis.h"
#include "base/short_text.h"

namespace {

// The first try for a piece: a line of two-byte characters then needs one
// join. A piece whose conversion does not fit is halved until it does.
constexpr std::size_t kPiece = 240;


}  // namespace

std::size_t PieceEnd(std::string_view line, std::size_t from, std::size_t window, bool blanks_break) {
  const std::size_t n = line.size();
  if (n - from <= window) return n;
  const std::size_t limit = from + window;
  std::size_t ascii = 0, between_pairs = 0, other = 0;
  bool last_was_pair = false;
  std::size_t i = from;
  while (i < limit) {
    const auto b = static_cast<unsigned char>(line[i]);
    const bool pair = i + 1 < n && IsSjisLeadByte(b) && IsSjisTrailByte(static_cast<unsigned char>(line[i + 1]));
    if (i > from) {
      if (b < 0x80 && (blanks_break || (b != ' ' && b != '\t'))) ascii = i;
      else if (pair && last_was_pair) between_pairs = i;
      else if (b != 0xDE && b != 0xDF) other = i;
    }
    const std::size_t next = i + (pair ? 2 : 1);
    if (next > limit) break;
    last_was_pair = pair;
    i = next;
  }
  if (ascii) return ascii;
  if (between_pairs) return between_pairs;
  if (other) return other;
  if (i > from) return i;
  // Not even the first character fits the window: it forms the piece.
  const auto b = static_cast<unsigned char>(line[from]);
  return from + (from + 1 < n && IsSjisLeadByte(b) && IsSjisTrailByte(static_cast<unsigned char>(line[from + 1])) ? 2 : 1);
}

std::string SjisToJisWhole(std::string_view line, JisSubstitutions* substituted) {
  // The substitutes of a conversion that is kept, and only of those.
  JisSubstitutions piece_substitutes;
  auto keep = [&] {
    if (substituted) substituted->codes.insert(substituted->codes.end(), piece_substitutes.codes.begin(),
                                               piece_substitutes.codes.end());
  };
  std::size_t used = 0;
  if (line.size() <= ShortText::kCapacity) {
    ShortText jis = SjisToJis(ShortText(line), &piece_substitutes, &used);
    if (used == line.size()) {
      keep();
      return jis.str();
    }
  }
  std::string out;
  std::size_t at = 0;
  std::size_t window = kPiece;
  while (at < line.size()) {
    const std::size_t end = PieceEnd(line, at, window);
    piece_substitutes.codes.clear();
    ShortText jis = SjisToJisPiece(ShortText(line.substr(at, end - at)), &piece_substitutes, &used);
    if (used < end - at && end - at > 2) {
      window = (end - at) / 2;
      continue;
    }
    keep();
    out.append(jis.view());
    at = end;
    window = kPiece;
  }
  // The line's own escape sequences, joined again, may leave it outside one-byte mode.
  if (line.find('\x1b') != std::string_view::npos && EndsOutsideOneByteMode(out)) out += "\x1b(J";
  return out;
}
