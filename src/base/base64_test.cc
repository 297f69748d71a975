/*
 * Holds the encoder against fixed texts and the decoder against the encoder's own output. The
 * first test also compares Base64Size with the real length of each text and appends to a string
 * that isn't empty. The second decodes what Base64 returned, then gives the decoder a bad
 * character.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

TEST(Base64, EncodesEveryPaddingAndEveryAlphabetCharacter) {
  struct Case { std::string bytes, text; };
  const Case cases[] = {
      {"", ""},        {"f", "Zg=="},       {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"\xFF\xFF\xFF", "////"}, {std::string("\0\0\0", 3), "AAAA"}, {"\xFB\xEF\xBE", "++++"},
      {"\x1b$B", "GyRC"},
      // Every 6-bit value once, in order.
      {std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97\x61\x96\x9b\x71\xd7\x9f"
       "\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf", 48),
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64(c.bytes), c.text);
    EXPECT_EQ(Base64Size(c.bytes.size()), c.text.size());
    std::string out = "kept:";
    AppendBase64(out, c.bytes);
    EXPECT_EQ(out, "kept:" + c.text);
  }
}

TEST(Base64, DecodingGivesBackWhatWasEncoded) {
  // The length is passed where a literal holds a zero byte, which would otherwise end the string
  // there.
  for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                  std::string("\x1b$B;3ED\x1b(J", 10), std::string("\0\xFF\x80", 3)}) {
    std::string out;
    EXPECT_TRUE(DecodeBase64(Base64(bytes), out)) << bytes;
    EXPECT_EQ(out, bytes);
  }
  // "Zm9v" is decoded to "foo" before the "!" is met, so the call fails but "foo" stays appended.
  std::string out = "kept:";
  EXPECT_FALSE(DecodeBase64("Zm9v!Zg==", out));  // a character outside the alphabet
  EXPECT_EQ(out, "kept:foo");
}
