#include "jtext/header_folding.h"

#include "jtext/header_encoder.h"
#include "jtext/jis_line.h"
#include "jtext/sjis_to_jis.h"

namespace {

// A piece of this many header bytes encodes within 255 bytes (the worst is
// a two-byte character and a one-byte one in turn: 31 characters for 3
// bytes); an encoder that needs more room is met by halving the piece.
constexpr std::size_t kPiece = 24;

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// EncodeHeaderText without its 255-byte limit; the substitutes of the
// encodings kept go to `substituted`, and `in_pieces` tells whether the
// header had to be encoded in pieces.
std::string EncodeWhole(std::string_view header, const ShortText& charset, JisSubstitutions* substituted,
                        bool& in_pieces) {
  in_pieces = false;
  JisSubstitutions piece_substitutes;
  auto keep = [&] {
    if (substituted) substituted->codes.insert(substituted->codes.end(), piece_substitutes.codes.begin(),
                                               piece_substitutes.codes.end());
  };
  if (header.size() <= ShortText::kCapacity) {
    ShortText encoded = EncodeHeaderText(ShortText(header), charset, &piece_substitutes);
    if (encoded.size() < ShortText::kCapacity) {
      keep();
      return encoded.str();
    }
  }
  in_pieces = true;
  std::string out;
  std::size_t at = 0, window = kPiece;
  while (at < header.size()) {
    const std::size_t end = PieceEnd(header, at, window, false);
    piece_substitutes.codes.clear();
    ShortText encoded = EncodeHeaderText(ShortText(header.substr(at, end - at)), charset, &piece_substitutes);
    if (encoded.size() >= ShortText::kCapacity && end - at > 2) {
      window = (end - at) / 2;
      continue;
    }
    keep();
    out.append(encoded.view());
    at = end;
    window = kPiece;
  }
  return out;
}

int Base64Value(char c) {
  const char* p = std::char_traits<char>::find(kBase64, 64, c);
  return p ? static_cast<int>(p - kBase64) : -1;
}

// The bytes of strict base64 text, or false.
bool DecodeBase64(std::string_view text, std::string& out) {
  if (text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + static_cast<std::size_t>(k)];
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else if (pad || (v[k] = Base64Value(c)) < 0) {
        return false;
      }
    }
    out += static_cast<char>(v[0] << 2 | v[1] >> 4);
    if (pad < 2) out += static_cast<char>((v[1] & 15) << 4 | v[2] >> 2);
    if (pad < 1) out += static_cast<char>((v[2] & 3) << 6 | v[3]);
  }
  return true;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    unsigned b1 = static_cast<unsigned char>(bytes[i]);
    unsigned b2 = left > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    unsigned b3 = left > 2 ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    out += kBase64[b1 >> 2];
    out += kBase64[(b1 & 3) << 4 | b2 >> 4];
    out += left > 1 ? kBase64[(b2 & 15) << 2 | b3 >> 6] : '=';
    out += left > 2 ? kBase64[b3 & 63] : '=';
  }
  return out;
}

// The encoded header as text between the encoded-words and the ISO-2022-JP
// text of the words; words with nothing between them are one run, and so are
// words with nothing but spaces between them (where the header was encoded in
// pieces): the spaces go into the run, as the encoder puts them.
struct Segment {
  bool run = false;
  std::string bytes;  // the text as it stands, or the run's ISO-2022-JP bytes
};

std::vector<Segment> Segments(std::string_view encoded, const ShortText& charset) {
  const std::string open = "=?" + charset.str() + "?B?";
  std::vector<Segment> segments;
  std::size_t i = 0;
  while (i < encoded.size()) {
    std::string jis;
    std::size_t end = std::string_view::npos;
    if (encoded.substr(i, open.size()) == open) {
      std::size_t close = encoded.find("?=", i + open.size());
      if (close != std::string_view::npos &&
          DecodeBase64(encoded.substr(i + open.size(), close - i - open.size()), jis)) {
        end = close + 2;
      }
    }
    if (end == std::string_view::npos) {
      if (segments.empty() || segments.back().run) segments.push_back({});
      segments.back().bytes += encoded[i++];
      continue;
    }
    const std::size_t n = segments.size();
    if (n >= 2 && !segments[n - 1].run && segments[n - 2].run &&
        segments[n - 1].bytes.find_first_not_of(' ') == std::string::npos) {
      segments[n - 2].bytes += segments[n - 1].bytes;
      segments.pop_back();
    }
    if (segments.empty() || !segments.back().run) segments.push_back({true, {}});
    segments.back().bytes += jis;
    i = end;
  }
  return segments;
}

// Cuts an ISO-2022-JP text into pieces of at most `max_bytes` bytes (or one
// character, when that is more) that each start in ASCII, as an encoded-word
// does, and end in one-byte mode, between characters.
class JisCutter {
 public:
  explicit JisCutter(std::string_view text) : text_(text) {}
  bool done() {
    SkipEscapes();
    return at_ >= text_.size();
  }
  std::string Next(std::size_t max_bytes) {
    std::string piece;
    std::string emitted;  // the escape in force in the piece; empty: ASCII
    while (!done()) {
      const bool two = set_[1] == '$';
      const std::size_t size = two && at_ + 1 < text_.size() ? 2 : 1;
      const std::string wanted = set_ == "\x1b(B" ? std::string() : set_;
      const bool switch_set = emitted != wanted;
      const std::size_t need = size + (switch_set ? 3 : 0) + (two ? 3 : 0);
      if (!piece.empty() && piece.size() + need > max_bytes) break;
      if (switch_set) {
        piece += wanted.empty() ? std::string("\x1b(B") : wanted;
        emitted = wanted;
      }
      piece.append(text_.substr(at_, size));
      at_ += size;
    }
    if (!emitted.empty() && emitted[1] == '$') piece += "\x1b(J";
    return piece;
  }

 private:
  void SkipEscapes() {
    while (at_ + 2 < text_.size() && text_[at_] == '\x1b') {
      set_ = std::string(text_.substr(at_, 3));
      at_ += 3;
    }
  }
  std::string_view text_;
  std::size_t at_ = 0;
  std::string set_ = "\x1b(B";  // the character set in force at at_
};

// The longest text of a word that fits in `room` characters, in bytes.
std::size_t BytesFor(std::size_t room, std::size_t overhead) {
  if (room <= overhead) return 0;
  return (room - overhead) / 4 * 3;
}

// Builds the folded lines: text is added either glued to the line or, when
// it begins with a space, on a new line when it does not fit.
class Folder {
 public:
  void Glue(std::string_view s) { cur_ += s; }
  // `then`: what must follow on the same line (a word glued to this text).
  void Breakable(std::string_view s, std::size_t then = 0) {
    if (!Fits(s.size() + then) && cur_.find_first_not_of(' ') != std::string::npos) {
      lines_.push_back(cur_);
      cur_.clear();
    }
    cur_ += s;
  }
  bool Fits(std::size_t n) const { return cur_.size() + n <= kFoldedLineWidth; }
  std::size_t Room() const { return cur_.size() < kFoldedLineWidth ? kFoldedLineWidth - cur_.size() : 0; }
  std::vector<std::string> Finish() {
    if (!cur_.empty()) lines_.push_back(cur_);
    return lines_;
  }

 private:
  std::vector<std::string> lines_;
  std::string cur_;
};

std::vector<std::string> Fold(const std::vector<Segment>& segments, const ShortText& charset) {
  const std::string open = "=?" + charset.str() + "?B?";
  const std::size_t overhead = open.size() + 2;
  const std::size_t smallest_word = overhead + 12;  // one two-byte character
  const std::size_t word_bytes = BytesFor(kFoldedWordLength, overhead);
  Folder folder;
  bool pending_space = false;  // a literal's last space, kept for the word that follows
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const Segment& seg = segments[s];
    if (!seg.run) {
      // Literal text: break points before each space.
      std::string_view text = seg.bytes;
      if (pending_space) {
        folder.Breakable(" ");
        pending_space = false;
      }
      std::size_t i = 0;
      while (i < text.size()) {
        std::size_t next = text.find(' ', i + 1);
        if (next == std::string_view::npos) next = text.size();
        std::string_view atom = text.substr(i, next - i);
        const bool last_space = atom == " " && next == text.size() && s + 1 < segments.size();
        if (last_space) pending_space = true;
        else if (atom[0] == ' ') folder.Breakable(atom, next == text.size() && s + 1 < segments.size() ? smallest_word : 0);
        else folder.Glue(atom);
        i = next;
      }
      continue;
    }
    JisCutter cutter(seg.bytes);
    bool first = true;
    while (!cutter.done()) {
      const bool space_before = !first || pending_space;
      // Fill the current line when a word fits there; else a word of full length.
      std::size_t room = folder.Room() > (space_before ? 1 : 0) ? folder.Room() - (space_before ? 1 : 0) : 0;
      if (s + 1 < segments.size() && !segments[s + 1].bytes.empty() && segments[s + 1].bytes[0] != ' ') {
        room = room > 0 ? room - 1 : 0;  // a glued ")" after the last word
      }
      std::size_t bytes = room >= smallest_word ? BytesFor(room < kFoldedWordLength ? room : kFoldedWordLength, overhead)
                                                : word_bytes;
      if (!space_before && room < smallest_word) bytes = word_bytes;  // glued: it stays on this line
      std::string word = open + EncodeBase64(cutter.Next(bytes)) + "?=";
      if (space_before) folder.Breakable(" " + word);
      else folder.Glue(word);
      first = false;
      pending_space = false;
    }
  }
  if (pending_space) folder.Glue(" ");
  return folder.Finish();
}

}  // namespace

// The encoding as one line, one encoded-word per run: the pieces' words
// joined again, without the leave-and-re-enter between them.
std::string OneLine(const std::vector<Segment>& segments, const ShortText& charset) {
  std::string line;
  for (const Segment& seg : segments) {
    if (!seg.run) {
      line += seg.bytes;
      continue;
    }
    std::string jis = seg.bytes;
    for (std::size_t at = jis.find("\x1b(J\x1b$B"); at != std::string::npos; at = jis.find("\x1b(J\x1b$B", at)) {
      jis.erase(at, 6);
    }
    line += "=?" + charset.str() + "?B?" + EncodeBase64(jis) + "?=";
  }
  return line;
}

std::vector<std::string> EncodeHeaderLines(std::string_view header, const ShortText& charset, std::size_t limit,
                                           JisSubstitutions* substituted) {
  bool in_pieces = false;
  std::string encoded = EncodeWhole(header, charset, substituted, in_pieces);
  if (!in_pieces && encoded.size() <= limit) return {encoded};
  // Encoded in pieces: the words of one run joined again (also across the
  // spaces inside it); a line that fits after all stays one line.
  const std::vector<Segment> segments = Segments(encoded, charset);
  std::string line = OneLine(segments, charset);
  if (line.size() <= limit) return {line};
  return Fold(segments, charset);
}
