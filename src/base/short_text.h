// ShortText: the one text type of the tool. A byte string of at most 255 bytes
// (Shift-JIS, never validated). Nothing becomes one without a name that says
// what happens to a longer text: a literal (longer does not compile), Fitting
// (refused: the caller says so), Truncating (its first 255 bytes, where the
// site's file rules cut: a DOS line, a value a later check refuses whole).
// Appending (+, +=) keeps what fits, for the DOS paths and lines whose parts
// are checked to fit where they come in.
// Positions are 1-based and a search that finds nothing gives 0: the site's
// file rules count bytes from 1.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

class ShortText {
 public:
  static constexpr std::size_t kCapacity = 255;

  ShortText() = default;
  // A literal (or a character array, up to its NUL): one whose array is
  // longer than the capacity does not compile.
  template <std::size_t N>
  ShortText(const char (&literal)[N]) {  // NOLINT(google-explicit-constructor): literals read as texts
    static_assert(N >= 1 && N - 1 <= kCapacity, "a literal longer than a ShortText holds");
    Assign(std::string_view(literal, strnlen(literal, N)));
  }
  // Any other text only by name: Fitting refuses one that is longer (the
  // caller says so in one line), Truncating keeps its first 255 bytes where a
  // cut is what the site's file rules say (a DOS line, a field of the site
  // definition).
  static std::optional<ShortText> Fitting(std::string_view s) {
    if (s.size() > kCapacity) return std::nullopt;
    ShortText t;
    t.Assign(s);
    return t;
  }
  static ShortText Truncating(std::string_view s) {
    ShortText t;
    t.Assign(s);
    return t;
  }

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  const char* data() const { return data_; }
  std::string_view view() const { return {data_, len_}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(data_, len_); }

  // 0-based byte access, for scans.
  unsigned char operator[](std::size_t i) const { return static_cast<unsigned char>(data_[i]); }
  // 1-based byte access; 0 outside the text.
  unsigned char At(std::size_t pos) const {
    return pos >= 1 && pos <= len_ ? static_cast<unsigned char>(data_[pos - 1]) : 0;
  }
  unsigned char Last() const { return len_ ? static_cast<unsigned char>(data_[len_ - 1]) : 0; }

  void Assign(std::string_view s) {
    len_ = s.size() < kCapacity ? s.size() : kCapacity;
    if (len_) std::memcpy(data_, s.data(), len_);
  }
  // Appends what fits and drops the rest.
  void Append(std::string_view s) {
    std::size_t room = kCapacity - len_;
    std::size_t n = s.size() < room ? s.size() : room;
    if (n) std::memcpy(data_ + len_, s.data(), n);
    len_ += n;
  }
  void Append(char c) {
    if (len_ < kCapacity) data_[len_++] = c;
  }
  ShortText& operator+=(const ShortText& s) { Append(s.view()); return *this; }
  ShortText& operator+=(char c) { Append(c); return *this; }

  // First position of c or of sub (1-based), 0 when absent.
  std::size_t Pos(char c) const;
  std::size_t Pos(std::string_view sub) const;
  // Substring from 1-based start, count bytes; bounds are clamped.
  ShortText Copy(long start, long count) const;
  // The first `capacity` bytes: a store into a smaller field.
  ShortText Cut(std::size_t capacity) const { return Truncating(view().substr(0, capacity < len_ ? capacity : len_)); }
  // Removes the last byte, if any.
  void DropLast() { if (len_) --len_; }
  void Clear() { len_ = 0; }
  char* MutableData() { return data_; }
  void SetSize(std::size_t n) { len_ = n < kCapacity ? n : kCapacity; }

  friend bool operator==(const ShortText& a, const ShortText& b) { return a.view() == b.view(); }
  friend ShortText operator+(ShortText a, const ShortText& b) { a.Append(b.view()); return a; }

 private:
  std::size_t len_ = 0;
  char data_[kCapacity];
};
