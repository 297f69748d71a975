#include "jtext/sjis_to_jis.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kCap = ShortText::kCapacity;
constexpr unsigned char kEnterTwoByte[3] = {0x1B, 0x24, 0x42};  // ESC $ B
constexpr unsigned char kLeaveTwoByte[3] = {0x1B, 0x28, 0x4A};  // ESC ( J, never ESC ( B

// The same tests as IsSjisLeadByte/IsSjisTrailByte, one compare each: xor 0x20
// folds the lead ranges 81-9F and E0-FC into the single range A1-DC.
inline bool Lead(unsigned char b) { return static_cast<unsigned char>((b ^ 0x20) - 0xA1) < 0x3C; }
inline bool Trail(unsigned char c) { return static_cast<unsigned char>(c - 0x40) < 0xBD && c != 0x7F; }

// Shift-JIS pair to its JIS X 0208 row and cell bytes, without branches.
// Row: 2 x (b - 71) + 1 below A0 and 2 x (b - B1) + 1 from E0 are both
// 2 x (b xor 20) - 121; the user-defined leads F0-FC continue to rows 7F-98.
// Cell: c - 1F, minus one more from 80; trail bytes 9F-FC step into the next
// row and lose another 5E.
inline void ConvertPair(unsigned b, unsigned c, unsigned char* out) {
  unsigned next_row = c >= 0x9F;
  unsigned first = 2 * (b ^ 0x20) - 0x121 + next_row;
  unsigned second = c - 0x1F - (c >= 0x80) - 0x5E * next_row;
  out[0] = static_cast<unsigned char>(first);
  out[1] = static_cast<unsigned char>(second);
}

inline bool EightAscii(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ull) == 0;
}

#if defined(__GNUC__)
constexpr bool kEightPairsAtOnce = std::endian::native == std::endian::little;
typedef std::uint16_t PairLanes __attribute__((vector_size(16)));

// The arithmetic of ConvertPair on the 8 pairs at `in` at once (each 16-bit
// lane holds lead | trail << 8). Writes 16 bytes to `out` and returns how
// many pairs from the first on are real pairs; the bytes written past them
// are garbage for the caller to overwrite.
inline std::size_t ConvertEightPairs(const unsigned char* in, unsigned char* out) {
  PairLanes w;
  std::memcpy(&w, in, sizeof w);
  PairLanes b = w & 0xFF;
  PairLanes c = w >> 8;
  PairLanes lead = reinterpret_cast<PairLanes>(((b ^ 0x20) - 0xA1) < 0x3C);
  PairLanes trail = reinterpret_cast<PairLanes>(((c - 0x40) < 0xBD) & (c != 0x7F));
  PairLanes next_row = reinterpret_cast<PairLanes>(c >= 0x9F) & 1;
  PairLanes high = reinterpret_cast<PairLanes>(c >= 0x80) & 1;
  PairLanes first = ((b ^ 0x20) << 1) - 0x121 + next_row;
  PairLanes second = c - 0x1F - high - next_row * 0x5E;
  PairLanes jis = (first & 0xFF) | (second << 8);
  std::memcpy(out, &jis, sizeof jis);

  PairLanes ok = lead & trail;
  std::uint64_t halves[2];
  std::memcpy(halves, &ok, sizeof halves);
  std::size_t pairs = static_cast<std::size_t>(std::countr_one(halves[0])) / 16;
  if (pairs == 4) pairs += static_cast<std::size_t>(std::countr_one(halves[1])) / 16;
  return pairs;
}
#else
constexpr bool kEightPairsAtOnce = false;
inline std::size_t ConvertEightPairs(const unsigned char*, unsigned char*) { return 0; }
#endif

// Near the 255-byte limit every byte is checked; what does not fit is dropped.
struct CutWriter {
  unsigned char* out;
  std::size_t o;
  void Put(unsigned char b) {
    if (o < kCap) out[o++] = b;
  }
  void Put3(const unsigned char* s) { Put(s[0]); Put(s[1]); Put(s[2]); }
};

}  // namespace

ShortText SjisToJis(const ShortText& line) {
  ShortText result;
  auto* out = reinterpret_cast<unsigned char*>(result.MutableData());
  const auto* in = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();

  // Up to the first lead byte the line is copied as it is; without one there
  // can be no pair and the line comes back unchanged.
  std::size_t i = 0;
  while (i + 8 <= n && EightAscii(in + i)) i += 8;
  while (i < n && !Lead(in[i])) ++i;
  std::memcpy(out, in, i);
  if (i == n) {
    result.SetSize(n);
    return result;
  }
  std::size_t o = i;
  bool in_run = false;

  // One step writes at most 5 bytes (escape + pair, or escape + byte), so
  // while 5 bytes are free no step needs a check.
  while (i < n && o + 5 <= kCap) {
    if (i + 1 < n && Lead(in[i]) && Trail(in[i + 1])) {
      if (!in_run) {
        std::memcpy(out + o, kEnterTwoByte, 3);
        o += 3;
        in_run = true;
      }
      // The rest of the run, while the next pair and a closing escape fit.
      for (;;) {
        if (kEightPairsAtOnce && i + 16 <= n && o + 16 <= kCap) {
          std::size_t pairs = ConvertEightPairs(in + i, out + o);
          i += 2 * pairs;
          o += 2 * pairs;
          if (pairs < 8) break;  // the run ends inside these 16 bytes
        } else {
          ConvertPair(in[i], in[i + 1], out + o);
          o += 2;
          i += 2;
        }
        if (!(i + 1 < n && o + 5 <= kCap && Lead(in[i]) && Trail(in[i + 1]))) break;
      }
      continue;
    }
    if (in_run) {
      std::memcpy(out + o, kLeaveTwoByte, 3);
      o += 3;
      in_run = false;
    }
    if (i + 8 <= n && o + 8 <= kCap && EightAscii(in + i)) {
      std::memcpy(out + o, in + i, 8);
      o += 8;
      i += 8;
      continue;
    }
    out[o++] = in[i++];
  }

  CutWriter w{out, o};
  while (i < n && w.o < kCap) {
    unsigned char b = in[i];
    if (i + 1 < n && Lead(b) && Trail(in[i + 1])) {
      if (!in_run) {
        w.Put3(kEnterTwoByte);
        in_run = true;
      }
      unsigned char pair[2];
      ConvertPair(b, in[i + 1], pair);
      w.Put(pair[0]);
      w.Put(pair[1]);
      i += 2;
    } else {
      if (in_run) {
        w.Put3(kLeaveTwoByte);
        in_run = false;
      }
      w.Put(b);
      ++i;
    }
  }
  if (in_run) w.Put3(kLeaveTwoByte);

  result.SetSize(w.o);
  return result;
}
