// ShortText: the one text type of the tool. A byte string of at most 255 bytes
// (Shift-JIS, never validated); storing anything longer keeps its first 255 bytes.
// Positions are 1-based and a search that finds nothing gives 0: the site's
// file rules count bytes from 1.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

class ShortText {
 public:
  static constexpr std::size_t kCapacity = 255;

  ShortText() = default;
  ShortText(std::string_view s) { Assign(s); }
  ShortText(const char* s) : ShortText(std::string_view(s)) {}
  ShortText(const std::string& s) : ShortText(std::string_view(s)) {}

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
  ShortText Cut(std::size_t capacity) const { return view().substr(0, capacity < len_ ? capacity : len_); }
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
