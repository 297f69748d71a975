#include "queue/article_signature.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using Lines = std::vector<std::string>;

const Lines kHeader = {
    "Path: guest",
    "Newsgroups: alpha.beta,control",
    "Subject: newgroup alpha.beta",
    "Control: newgroup alpha.beta",
    "Distribution: alpha",
    "From: guest@gw.example (=?ISO-2022-JP?B?GyRCOzNFRBsoSg==?=)",
    "Approved: guest@gw.example",
    "Sender: Tavorin@gw.example",
    "Date: Mon, 5 Dec 94 08:07:06 JST",
    "Message-Id: <GUEST.94Dec0508070607@gw.example>",
    "Lines: 2",
};

}  // namespace

TEST(ArticleSignatureTest, EmptyHeaderLinesAreThoseWithoutAValue) {
  struct Case { const char* line; bool empty; };
  for (const Case& c : std::initializer_list<Case>{
           {"Organization: ", true},
           {"Organization:", true},
           {"Organization: \t ", true},
           {"Organization: x", false},
           {"Organization:x", false},       // not a line without a value
           {"Organization:: ", true},       // the name is "Organization:"
           {":", false},
           {"", false},                     // the end of the header
           {" continued", false},           // a continuation line
           {"\t", false},
           {"no colon at all", false},
           {"two words: ", false},          // no header name
       }) {
    EXPECT_EQ(IsEmptyHeaderLine(c.line), c.empty) << c.line;
  }
}

TEST(ArticleSignatureTest, TheListSpellsEachNameAsTheArticleDoes) {
  // The article's Message-Id, not Message-ID: a server compares names exactly.
  EXPECT_EQ(SignedHeaderList(kHeader), "Subject,Control,Message-Id,Date,From,Sender,Approved,Newsgroups,Distribution");
  // A missing header keeps its usual spelling; a value-less line is no header.
  EXPECT_EQ(SignedHeaderList({"SUBJECT: x", "control: y", "Date:"}),
            "SUBJECT,control,Message-ID,Date,From,Sender,Approved,Newsgroups");
  // A cancel's key is signed when it has one, and only then.
  EXPECT_EQ(SignedHeaderList({"Subject: cancel <a@b>", "cancel-key: sha1:AAAA= sha256:BBBB=", " sha1:CCCC="}),
            "Subject,Control,Message-ID,Date,From,Sender,Approved,Newsgroups,cancel-key");
  EXPECT_EQ(SignedHeaderList({"Subject: cancel <a@b>", "Cancel-Key:"}),
            "Subject,Control,Message-ID,Date,From,Sender,Approved,Newsgroups");
  // So are the injection date and the distribution, after the key.
  EXPECT_EQ(SignedHeaderList({"Distribution: local", "Injection-Date: Mon, 5 Dec 1994 08:07:06 +0900"}),
            "Subject,Control,Message-ID,Date,From,Sender,Approved,Newsgroups,Injection-Date,Distribution");
  EXPECT_EQ(SignedHeaderList({"Cancel-Key: sha1:AAAA=", "distribution: fj", "Injection-Date:"}),
            "Subject,Control,Message-ID,Date,From,Sender,Approved,Newsgroups,Cancel-Key,distribution");
}

TEST(ArticleSignatureTest, TheSignedTextTakesTheListedHeadersInListOrder) {
  const std::string list = SignedHeaderList(kHeader);
  EXPECT_EQ(SignedHeaderText(kHeader, list),
            "X-Signed-Headers: Subject,Control,Message-Id,Date,From,Sender,Approved,Newsgroups,Distribution\n"
            "Subject: newgroup alpha.beta\n"
            "Control: newgroup alpha.beta\n"
            "Message-Id: <GUEST.94Dec0508070607@gw.example>\n"
            "Date: Mon, 5 Dec 94 08:07:06 JST\n"
            "From: guest@gw.example (=?ISO-2022-JP?B?GyRCOzNFRBsoSg==?=)\n"
            "Sender: Tavorin@gw.example\n"
            "Approved: guest@gw.example\n"
            "Newsgroups: alpha.beta,control\n"
            "Distribution: alpha\n"
            "\n");
}

TEST(ArticleSignatureTest, FoldedBlankAndMissingHeadersAreSignedAsAServerRebuildsThem) {
  const Lines header = {
      "Subject: two  spaces kept, trailing ones dropped  \t",
      "From: a@b.example",
      "\t(=?ISO-2022-JP?B?GyRCOzNFRBsoSg==?=) ",  // a continuation line, its tab kept
      " and one more",
      "Control:\tnewgroup x",                      // a tab after the colon reads as a blank
      "Sender: first",
      "Sender: last",                              // the last of a name counts
  };
  EXPECT_EQ(SignedHeaderText(header, "Subject,From,Control,Sender,Date"),
            "X-Signed-Headers: Subject,From,Control,Sender,Date\n"
            "Subject: two  spaces kept, trailing ones dropped\n"
            "From: a@b.example\n"
            "\t(=?ISO-2022-JP?B?GyRCOzNFRBsoSg==?=)\n"
            " and one more\n"
            "Control: newgroup x\n"
            "Sender: last\n"
            "Date:\n"
            "\n");
}

TEST(ArticleSignatureTest, BodyLinesLoseTrailingBlanksAndEndWithLf) {
  std::string text;
  for (const char* line : {"-- ", "\x1b$B;3ED\x1b(B  ", "", " \t", "  indented"}) AppendSignedLine(text, line);
  EXPECT_EQ(text, "--\n\x1b$B;3ED\x1b(B\n\n\n  indented\n");
}

TEST(ArticleSignatureTest, Crc24MatchesTheOpenPgpCheckValues) {
  EXPECT_EQ(Crc24(""), 0xB704CEul);
  EXPECT_EQ(Crc24("123456789"), 0x21CF02ul);
}

TEST(ArticleSignatureTest, XPgpSigLinesHaveTheShapeAServerParses) {
  std::string signature;
  for (int i = 0; i < 287; ++i) signature += static_cast<char>(i * 37 + 11);
  const Lines lines = XPgpSigLines("GnuPG", "Subject,Control", signature);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "X-PGP-Sig: GnuPG Subject,Control");
  // 287 bytes: 384 radix-64 characters, the last one "=", exactly six lines
  // of 64, so the last signature line is a full one.
  EXPECT_EQ(lines.size(), 1 + 6 + 1u);
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 65u) << i;
  EXPECT_EQ(lines[lines.size() - 2].back(), '=');
  EXPECT_EQ(lines.back().size(), 6u);
  EXPECT_EQ(lines.back().substr(0, 2), "\t=");

  // The header value unfolded as a server does, matched with its expression.
  std::string value = lines[0].substr(std::string("X-PGP-Sig: ").size());
  for (std::size_t i = 1; i < lines.size(); ++i) value += "\n" + lines[i];
  const std::string sep = "[ \\t]*(\\n?[ \\t]+)+";
  const std::string r64 = "[a-zA-Z0-9+/]";
  const std::regex shape("^(\\S+)" + sep + "(\\S+)((" + sep + r64 + "{64})+" + sep + r64 + "+=?=?" + sep + "=" +
                         r64 + "{4})$");
  EXPECT_TRUE(std::regex_match(value, shape)) << value;
}

TEST(ArticleSignatureTest, RadixSixtyFourOfTheSignatureAndItsChecksum) {
  // "Man" and "Ma" and "M" show the three endings; the checksum line encodes Crc24.
  EXPECT_EQ(XPgpSigLines("v", "l", "Man")[1], "\tTWFu");
  EXPECT_EQ(XPgpSigLines("v", "l", "Ma")[1], "\tTWE=");
  EXPECT_EQ(XPgpSigLines("v", "l", "M")[1], "\tTQ==");
  EXPECT_EQ(XPgpSigLines("v", "l", "")[1], "\t=twTO");  // 0xB704CE
}

// The stream hands out the header text and then the body lines in signed
// form, in pieces of any size, and the same bytes whatever the pieces.
TEST(SignedTextStream, GivesTheSignedTextInPiecesOfAnySize) {
  const std::vector<std::string> body = {"first  ", "", "third\t", std::string(5000, 'x')};
  std::string expected = "X-Signed-Headers: Subject\nSubject: s\n\n";
  for (const std::string& line : body) AppendSignedLine(expected, line);
  for (std::size_t piece : {1u, 7u, 4096u, 100000u}) {
    std::size_t next = 0;
    auto read = SignedTextStream("X-Signed-Headers: Subject\nSubject: s\n\n", [&](std::string& line) {
      if (next == body.size()) return false;
      line = body[next++];
      return true;
    });
    std::string got;
    std::vector<char> buffer(piece);
    for (std::size_t n; (n = read(buffer.data(), piece)) > 0;) got.append(buffer.data(), n);
    EXPECT_EQ(got, expected) << "pieces of " << piece;
  }
}
