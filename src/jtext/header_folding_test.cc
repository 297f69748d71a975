#include "jtext/header_folding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jtext/header_encoder.h"
#include "support/jis_reference.h"
#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kOpen = "=?ISO-2022-JP?B?";

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// ISO-2022-JP (ESC $ B, ESC ( J, ESC ( B) back to Shift-JIS; false when the
// text does not end in one-byte mode.
bool JisToSjis(const std::string& jis, std::string& out) {
  bool two = false;
  for (std::size_t i = 0; i < jis.size();) {
    if (jis.compare(i, 3, "\x1b$B") == 0) { two = true; i += 3; continue; }
    if (jis.compare(i, 3, "\x1b(J") == 0 || jis.compare(i, 3, "\x1b(B") == 0) { two = false; i += 3; continue; }
    if (!two) { out += jis[i++]; continue; }
    if (i + 1 >= jis.size()) return false;
    int row = static_cast<unsigned char>(jis[i]), cell = static_cast<unsigned char>(jis[i + 1]);
    out += static_cast<char>((row + 1) / 2 + (row <= 0x5E ? 0x70 : 0xB0));
    out += static_cast<char>(row % 2 ? cell + 0x1F + (cell >= 0x60) : cell + 0x7E);
    i += 2;
  }
  return !two;
}

// What a reader of the header sees: the lines unfolded, every encoded-word
// decoded, white space between two encoded-words dropped (RFC 2047).
// Checks on the way that every word is at most 75 characters and ends in
// one-byte mode.
std::string Decoded(const Lines& lines) {
  std::string unfolded;
  for (const std::string& line : lines) unfolded += line;
  std::string out, pending_space;
  bool after_word = false;
  for (std::size_t i = 0; i < unfolded.size();) {
    if (unfolded.compare(i, kOpen.size(), kOpen) == 0) {
      std::size_t close = unfolded.find("?=", i + kOpen.size());
      EXPECT_NE(close, std::string::npos);
      EXPECT_LE(close + 2 - i, 75u) << unfolded.substr(i, close + 2 - i);
      std::string sjis;
      EXPECT_TRUE(JisToSjis(fuzz::DecodeBase64(unfolded.substr(i + kOpen.size(), close - i - kOpen.size())), sjis));
      if (!after_word) out += pending_space;
      pending_space.clear();
      out += sjis;
      after_word = true;
      i = close + 2;
    } else if (unfolded[i] == ' ' && after_word) {
      pending_space += unfolded[i++];
    } else {
      out += pending_space;
      pending_space.clear();
      after_word = false;
      out += unfolded[i++];
    }
  }
  return out + pending_space;
}

}  // namespace

TEST(HeaderFolding, LinesThatFitStayAsTheEncoderWritesThem) {
  for (const std::string& header :
       {"Organization: " + Repeat(Sjis("山"), 79),  // 252 bytes encoded
        "Organization: ab " + Repeat(Sjis("山"), 79),  // exactly 255 bytes encoded
        "From: guest@gw.site.example " + Sjis("(山田 太郎)"), std::string("Organization: Plain Co."),
        std::string()}) {
    EXPECT_EQ(EncodeHeaderLines(header, kMimeCharset),
              Lines{EncodedHeaderText(header, kMimeCharset)});
  }
}

TEST(HeaderFolding, LongerLinesAreFoldedAndDecodeToTheWholeText) {
  const std::string from = "From: guest@gw.site.example (";
  struct Case {
    const char* what;
    std::string header;
    std::string reads;  // what a reader sees; empty: the header itself
  };
  const std::vector<Case> cases = {
      {"80 characters of organisation (cut today)", "Organization: " + Repeat(Sjis("山"), 80), ""},
      {"a full name of 127 characters", from + Repeat(Sjis("山"), 127) + ")", ""},
      {"a full name of 127 characters and a letter", from + Repeat(Sjis("田"), 127) + "x)", ""},
      {"ideographic spaces and ASCII words between the runs",
       "Organization: " + Repeat(Sjis("タヴォリン実験ネット　東京支部 Tokyo Branch "), 6), ""},
      // The spaces stay inside the words, also where the header was encoded in pieces.
      {"an ASCII space between runs: kept for readers, as on one line", from + Repeat(Sjis("山田 "), 40) + ")", ""},
      {"half-width katakana, widened, in the words",
       "Organization: " + Repeat(Sjis("日本") + " \xB6\xC0\xB6\xC5 ", 20),
       "Organization: " + Repeat(Sjis("日本 カタカナ "), 20)},
      {"ASCII only, folded at its spaces", "Organization: " + Repeat("The Example Trading Company ", 12), ""},
  };
  for (const Case& c : cases) {
    const Lines lines = EncodeHeaderLines(c.header, kMimeCharset);
    ASSERT_GT(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0].substr(0, lines[0].find(':') + 1), c.header.substr(0, c.header.find(':') + 1)) << c.what;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), kFoldedLineWidth) << c.what << ": " << lines[i];
      EXPECT_NE(lines[i].find_first_not_of(' '), std::string::npos) << c.what << ": a blank line ends the header";
      if (i > 0) {
        EXPECT_EQ(lines[i][0], ' ') << c.what << ": continuation lines begin with a space";
      }
    }
    EXPECT_EQ(Decoded(lines), c.reads.empty() ? c.header : c.reads) << c.what;
  }
}

TEST(HeaderFolding, TextWithoutABreakPointStaysOnOneLine) {
  // Nothing to fold at inside the address: the caller sees a line longer than its limit.
  const std::string header = "From: " + std::string(300, 'u') + "@gw.site.example ()";
  const Lines lines = EncodeHeaderLines(header, kMimeCharset);
  EXPECT_EQ(lines, (Lines{"From:", " " + std::string(300, 'u') + "@gw.site.example", " ()"}));
  EXPECT_EQ(Decoded(lines), header);
}
