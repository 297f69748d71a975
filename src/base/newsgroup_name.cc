#include "base/newsgroup_name.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "base/padded_load.h"
#include "base/simd_level.h"

#if TAVORIN_X86_SIMD
#include <emmintrin.h>
#endif

namespace {

constexpr bool IsComponentByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '_';
}

std::string Hex(unsigned char b) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {'0', 'x', kDigits[b >> 4], kDigits[b & 0xF]};
}

}  // namespace

namespace {

// Each byte's class for the one pass below: a digit, another byte of a
// component, a dot, or none of them (0).
constexpr unsigned char kDigit = 1, kOther = 2, kDot = 4;
constexpr std::array<unsigned char, 256> MakeByteClasses() {
  std::array<unsigned char, 256> classes{};
  for (unsigned c = 0; c < 256; ++c) {
    if (c >= '0' && c <= '9') classes[c] = kDigit;
    else if (IsComponentByte(static_cast<char>(c))) classes[c] = kOther;
    else if (c == '.') classes[c] = kDot;
  }
  return classes;
}
constexpr auto kByteClasses = MakeByteClasses();

// One pass without branches that accepts every newsgroup name and nothing
// else: a component ends at a dot or the end, and refuses the name when it
// held digits alone (an empty one included). The reason for a refusal is
// found by the checks below.
bool PlainNewsgroupNameByBytes(std::string_view name) {
  unsigned bad = 0;
  unsigned digits_only = 1;
  for (char c : name) {
    const unsigned k = kByteClasses[static_cast<unsigned char>(c)];
    const unsigned dot = (k >> 2) & 1;
    bad |= (k == 0) | (dot & digits_only);
    digits_only = dot | (digits_only & k & kDigit);
  }
  return (bad | digits_only) == 0;
}

#if TAVORIN_X86_SIMD
// The k bytes at p (0 < k < 16) followed by zero bytes (base/padded_load).
inline __m128i Padded16(const unsigned char* p, std::size_t k) {
  const PaddedBlock block = LoadPadded16(p, k);
  return _mm_set_epi64x(static_cast<long long>(block.high), static_cast<long long>(block.low));
}

// The same for a name of up to 63 bytes, 16 bytes at a time, as bit masks
// (bit i for byte i): the bytes of components, the digits and the dots. The
// boundaries are the dots and the end; a boundary right after another one (or
// at the start) ends an empty component, and the carry of (digits that start
// a component) + (digits) runs through a component of digits alone and lands
// on its boundary.
bool PlainNewsgroupName(std::string_view name) {
  const std::size_t n = name.size();
  if (n == 0 || n > 63) return PlainNewsgroupNameByBytes(name);
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  std::uint64_t allowed = 0, digits = 0, dots = 0;
  for (std::size_t at = 0; at < n; at += 16) {
    const __m128i c = n - at >= 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at))
                                   : Padded16(bytes + at, n - at);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(25)), letter);
    const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i is_dot = _mm_cmpeq_epi8(c, _mm_set1_epi8('.'));
    const __m128i is_mark = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('+')),
                                                      _mm_cmpeq_epi8(c, _mm_set1_epi8('-'))),
                                         _mm_cmpeq_epi8(c, _mm_set1_epi8('_')));
    const __m128i ok = _mm_or_si128(_mm_or_si128(is_letter, is_digit), _mm_or_si128(is_dot, is_mark));
    allowed |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(ok))) << at;
    digits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(is_digit))) << at;
    dots |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(is_dot))) << at;
  }
  const std::uint64_t within = (std::uint64_t{1} << n) - 1;
  allowed &= within;
  digits &= within;
  const std::uint64_t boundaries = (dots & within) | (std::uint64_t{1} << n);
  const std::uint64_t starts = (boundaries << 1) | 1;  // each component's first byte (or its boundary)
  const bool empty = (boundaries & starts) != 0;
  const bool all_digits = (((starts & digits) + digits) & ~digits & boundaries) != 0;
  return allowed == within && !empty && !all_digits;
}
#else
bool PlainNewsgroupName(std::string_view name) { return PlainNewsgroupNameByBytes(name); }
#endif

}  // namespace

std::string NewsgroupNameFault(std::string_view name) {
  if (PlainNewsgroupName(name)) return {};
  if (name.empty()) return "it is empty";
  for (char c : name) {
    if (c != '.' && !IsComponentByte(c)) return "it holds the byte " + Hex(static_cast<unsigned char>(c));
  }
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) dot = name.size();
    const std::string_view component = name.substr(start, dot - start);
    if (component.empty()) return "a component is empty";
    if (component.find_first_not_of("0123456789") == std::string_view::npos) {
      return "component \"" + std::string(component) + "\" is all digits";
    }
    start = dot + 1;
  }
  return {};
}
