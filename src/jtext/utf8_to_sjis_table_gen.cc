// Build-time generator of the Unicode to Shift-JIS table that ConvertUtf8Line
// uses, taken from the C library's iconv: every JIS X 0208 cell (rows 1-84,
// NEC row 13 left out) is decoded as SHIFT_JIS and as CP932, and both
// readings map back to the cell, which gives the equivalences Unicode text
// brings (U+301C and U+FF5E both as 1-33, U+2212 and U+FF0D as 1-61, ...).
// Then NEC's row 13 (8740-879C), decoded as CP932, maps to its own codes,
// which are sent as they are, but only for characters that JIS X 0208 does
// not hold already (row 13's ≒, ≡, ∵, ∩, ... keep their JIS X 0208 codes), so
// that ① from UTF-8 is ① from Shift-JIS. The IBM extensions stay out.
// Half-width katakana map to their one-byte codes. The build fails when the
// C library does not give the expected table.
//
// Usage: utf8_to_sjis_table_gen OUTPUT
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The one character `bytes` decodes to in `charset`, or 0.
char32_t Decode(const char* charset, const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-32LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "utf8_to_sjis_table_gen: iconv has no %s: %s\n", charset, std::strerror(errno));
    std::exit(1);
  }
  std::string in = bytes;
  unsigned char out[16] = {};
  char* src = in.data();
  std::size_t src_left = in.size();
  char* dst = reinterpret_cast<char*>(out);
  std::size_t dst_left = sizeof out;
  std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1) || src_left != 0 || sizeof out - dst_left != 4) return 0;
  return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

// The JIS X 0208 row (1-94) of a Shift-JIS pair.
int RowOf(int lead, int trail) {
  int row = (lead <= 0x9F ? lead - 0x81 : lead - 0xC1) * 2 + 1;
  return trail >= 0x9F ? row + 1 : row;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: utf8_to_sjis_table_gen OUTPUT\n");
    return 2;
  }
  std::map<char32_t, std::uint16_t> to_sjis;
  bool conflict = false;
  auto add = [&](char32_t u, std::uint16_t code) {
    if (u == 0 || u < 0x80) return;
    auto [it, inserted] = to_sjis.emplace(u, code);
    if (!inserted && it->second != code) {
      std::fprintf(stderr, "utf8_to_sjis_table_gen: U+%04X reads as %04X and %04X\n", unsigned(u), it->second, code);
      conflict = true;
    }
  };

  int cells = 0;
  for (int lead = 0x81; lead <= 0xEA; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      int row = RowOf(lead, trail);
      if (row == 13 || row > 84) continue;
      std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      char32_t plain = Decode("SHIFT_JIS", pair);
      if (plain == 0) continue;  // not a JIS X 0208 character
      ++cells;
      auto code = static_cast<std::uint16_t>(lead << 8 | trail);
      add(plain, code);
      add(Decode("CP932", pair), code);
    }
  }
  // NEC's row 13, after the whole of JIS X 0208, so that its duplicates of
  // JIS X 0208 characters keep the JIS X 0208 codes.
  for (int trail = 0x40; trail <= 0x9E; ++trail) {
    if (trail == 0x7F) continue;
    const char32_t u = Decode("CP932", std::string{static_cast<char>(0x87), static_cast<char>(trail)});
    if (u >= 0x80) to_sjis.emplace(u, static_cast<std::uint16_t>(0x8700 | trail));
  }
  for (int b = 0xA1; b <= 0xDF; ++b) add(Decode("SHIFT_JIS", std::string(1, static_cast<char>(b))), static_cast<std::uint16_t>(b));
  // Characters of other character sets that stand for a JIS X 0208 one: the
  // em dash (what CP932 writes as 1-29), and the yen sign and overline of JIS
  // X 0201, which as one-byte codes would read as backslash and tilde.
  add(0x2014, 0x815C);
  add(0x00A5, 0x818F);
  add(0x203E, 0x8150);

  // JIS X 0208 holds 6879 characters; the equivalences must all be there.
  const std::pair<char32_t, std::uint16_t> must[] = {
      {0x301C, 0x8160}, {0xFF5E, 0x8160}, {0x2212, 0x817C}, {0xFF0D, 0x817C}, {0x2016, 0x8161},
      {0x2225, 0x8161}, {0x00A2, 0x8191}, {0xFFE0, 0x8191}, {0x00A3, 0x8192}, {0xFFE1, 0x8192},
      {0x00AC, 0x81CA}, {0xFFE2, 0x81CA}, {0x3013, 0x81AC}, {0xFF71, 0x00B1}, {0x4E9C, 0x889F},
      // NEC's row 13: ①, ㈱, ∑ and ∟ (which JIS X 0208 lacks) as row 13; ≒ and ∵ (which it holds) not.
      {0x2460, 0x8740}, {0x3231, 0x878A}, {0x2211, 0x8794}, {0x221F, 0x8798}, {0x2252, 0x81E0},
      {0x2235, 0x81E6}};
  bool missing = false;
  for (auto [u, code] : must) {
    auto it = to_sjis.find(u);
    if (it == to_sjis.end() || it->second != code) {
      std::fprintf(stderr, "utf8_to_sjis_table_gen: U+%04X does not map to %04X\n", unsigned(u), code);
      missing = true;
    }
  }
  if (cells != 6879 || conflict || missing) {
    std::fprintf(stderr, "utf8_to_sjis_table_gen: %d JIS X 0208 cells from iconv, 6879 expected\n", cells);
    return 1;
  }

  // Pages of 256 code points; page 0 of the cells is the empty page.
  std::vector<int> page_of(256, 0);
  std::vector<std::vector<std::uint16_t>> pages(1, std::vector<std::uint16_t>(256, 0));
  for (auto [u, code] : to_sjis) {
    if (u > 0xFFFF) continue;
    int page = static_cast<int>(u >> 8);
    if (page_of[page] == 0) {
      page_of[page] = static_cast<int>(pages.size());
      pages.emplace_back(256, 0);
    }
    pages[page_of[page]][u & 0xFF] = code;
  }
  if (pages.size() > 255) return 1;

  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::fprintf(stderr, "utf8_to_sjis_table_gen: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  std::fprintf(out, "// Generated by utf8_to_sjis_table_gen from the C library's iconv; do not edit.\n");
  std::fprintf(out, "// %zu characters in %zu pages.\n", to_sjis.size(), pages.size() - 1);
  std::fprintf(out, "constexpr std::uint8_t kSjisPageOf[256] = {");
  for (int i = 0; i < 256; ++i) std::fprintf(out, "%s%d,", i % 16 ? "" : "\n  ", page_of[i]);
  std::fprintf(out, "\n};\nconstexpr std::uint16_t kSjisOfCell[%zu][256] = {", pages.size());
  for (const auto& page : pages) {
    std::fprintf(out, "\n  {");
    for (int i = 0; i < 256; ++i) std::fprintf(out, "%s0x%04X,", i % 12 ? "" : "\n    ", page[i]);
    std::fprintf(out, "\n  },");
  }
  std::fprintf(out, "\n};\n");
  if (std::fclose(out) != 0) return 1;
  return 0;
}
