#include "queue/jis_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "jtext/header_encoder.h"
#include "support/tool_runner.h"

namespace {

// Hex bytes; "<" stands for ESC $ B and ">" for ESC ( J.
std::string Bytes(const std::string& hex) {
  std::istringstream in(hex);
  std::string token, out;
  while (in >> token) {
    if (token == "<") out += "\x1B\x24\x42";
    else if (token == ">") out += "\x1B\x28\x4A";
    else out += static_cast<char>(std::stoi(token, nullptr, 16));
  }
  return out;
}

}  // namespace

using WriteJisLineTest = SiteRootTest;

TEST_F(WriteJisLineTest, WritesTheConvertedLineAndCrLf) {
  TextFile f;
  int err = 0;
  ASSERT_TRUE(CreateTextForWriting(f, "\\out.txt", {}, &err));
  WriteJisLine(f, Sjis("N日本"));
  WriteJisLine(f, "");
  ASSERT_TRUE(CloseText(f, &err));
  EXPECT_EQ(site.Read("out.txt"), Bytes("4E < 46 7C 4B 5C > 0D 0A 0D 0A"));
}

using WriteEncodedHeaderTest = SiteRootTest;

TEST_F(WriteEncodedHeaderTest, WritesOneLineEndedByCrLf) {
  TextFile f;
  int err = 0;
  ASSERT_TRUE(CreateTextForWriting(f, "\\hdr.txt", {}, &err));
  WriteEncodedHeader(f, "From: taro@gw.site.example " + Sjis("(山田 太郎)"), kMimeCharset);
  ASSERT_TRUE(CloseText(f, &err));
  EXPECT_EQ(site.Read("hdr.txt"),
            "From: taro@gw.site.example "
            "(=?ISO-2022-JP?B?GyRCOzNFRBsoSg==?= =?ISO-2022-JP?B?GyRCQkBPOhsoSg==?=)\r\n");
}
