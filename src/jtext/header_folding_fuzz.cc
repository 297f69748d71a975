// EncodeHeaderLines on any header of up to 4 KiB (without "=?" of its own):
// one line, exactly the uncut encoding, when that fits in 255 bytes;
// otherwise continuation lines that begin with a space, encoded-words of at
// most 75 characters that are strict base64 of ISO-2022-JP ending in one-byte
// mode, and, read back, the same one-byte text and the same two-byte
// characters in the same order as the uncut encoding (only spaces between
// words added).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jtext/header_encoder.h"
#include "jtext/header_folding.h"
#include "support/fuzz_support.h"
#include "support/jis_reference.h"

namespace {

constexpr std::string_view kWordStart = "=?ISO-2022-JP?B?";

// The uncut encoding: one encoded-word per run (see fuzz::HeaderRuns).
std::string Reference(std::string_view header) {
  std::string out;
  std::size_t i = 0;
  for (const auto& [begin, end] : fuzz::HeaderRuns(header)) {
    out += header.substr(i, begin - i);
    out += std::string(kWordStart) + fuzz::ReferenceBase64(fuzz::ReferenceJis(header.substr(begin, end - begin))) + "?=";
    i = end;
  }
  return out + std::string(header.substr(i));
}

// What a reader gets, as items: a one-byte character ("1" and the byte) or a
// two-byte character ("2" and its JIS bytes); spaces are left out and counted.
std::vector<std::string> Items(std::string_view encoded, std::size_t& spaces, bool check_words) {
  std::vector<std::string> items;
  for (std::size_t i = 0; i < encoded.size();) {
    if (encoded.substr(i, kWordStart.size()) != kWordStart) {
      if (encoded[i] == ' ') ++spaces;
      else items.push_back(std::string("1") + encoded[i]);
      ++i;
      continue;
    }
    std::size_t end = encoded.find("?=", i + kWordStart.size());
    FUZZ_CHECK(end != std::string_view::npos);
    if (check_words) FUZZ_CHECK(end + 2 - i <= 75);
    std::string jis = fuzz::DecodeBase64(encoded.substr(i + kWordStart.size(), end - i - kWordStart.size()));
    bool two = false;
    for (std::size_t k = 0; k < jis.size();) {
      if (jis[k] == '\x1b') {
        FUZZ_CHECK(k + 2 < jis.size());
        two = jis[k + 1] == '$';
        k += 3;
      } else if (two) {
        FUZZ_CHECK(k + 1 < jis.size());
        items.push_back("2" + jis.substr(k, 2));
        k += 2;
      } else {
        items.push_back(std::string("1") + jis[k]);
        ++k;
      }
    }
    FUZZ_CHECK(!two);  // every word ends in one-byte mode
    i = end + 2;
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view header(reinterpret_cast<const char*>(data), size < 4096 ? size : 4096);
  if (header.find("=?") != std::string_view::npos) return 0;  // text that reads as an encoded-word
  const std::vector<std::string> lines = EncodeHeaderLines(header, kMimeCharset);
  const std::string reference = Reference(header);
  if (reference.size() <= 255) {
    FUZZ_CHECK(lines.size() == 1 && lines[0] == reference);
    return 0;
  }
  std::string unfolded;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) FUZZ_CHECK(!lines[i].empty() && lines[i][0] == ' ');
    unfolded += lines[i];
  }
  std::size_t spaces = 0, reference_spaces = 0;
  FUZZ_CHECK(Items(unfolded, spaces, true) == Items(reference, reference_spaces, false));
  FUZZ_CHECK(spaces >= reference_spaces);
  return 0;
}
