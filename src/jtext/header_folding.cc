#include "jtext/header_folding.h"

#include "base/base64.h"
#include "jtext/header_encoder.h"
#include "jtext/sjis_to_jis.h"

namespace {

// The header as text between its runs and the ISO-2022-JP text of each run
// (see HeaderRunEnd): what the encoder makes one encoded-word of.
struct Segment {
  bool run = false;
  std::string bytes;  // the text as it stands, or the run's ISO-2022-JP bytes
};

std::vector<Segment> Segments(std::string_view header) {
  std::vector<Segment> segments;
  std::size_t i = 0;
  while (i < header.size()) {
    if (!HeaderRunStartsAt(header, i)) {
      if (segments.empty() || segments.back().run) segments.push_back({});
      segments.back().bytes += header[i++];
      continue;
    }
    const std::size_t end = HeaderRunEnd(header, i);
    segments.push_back({true, SjisToJisText(header.substr(i, end - i))});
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

std::vector<std::string> Fold(const std::vector<Segment>& segments, std::string_view charset) {
  const std::string open = "=?" + std::string(charset) + "?B?";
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
      std::string word = open + Base64(cutter.Next(bytes)) + "?=";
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

std::vector<std::string> EncodeHeaderLines(std::string_view header, std::string_view charset, std::size_t limit,
                                           JisSubstitutions* substituted) {
  std::string line = EncodedHeaderText(header, charset, substituted);
  if (line.size() <= limit) return {line};
  return Fold(Segments(header), charset);
}
