/*
 * Checks the envelope code in three ways: lines from EnvelopeLines are parsed back, literal bytes
 * in both layouts are parsed, and malformed bytes must give an exact refusal text. The Parse
 * helper returns result, envelope and reason together, so a failed expectation can print the
 * reason. The last test calls IsPlainAddress and IsHostName directly, for shapes and lengths at
 * the edge of the rule.
 */
#include "queue/envelope.h"

#include <gtest/gtest.h>

namespace {

// `ok` has no initial value and is set by Parse. On success `why` stays empty; on a refusal the
// envelope's two strings do.
struct Parsed {
  bool ok;
  Envelope envelope;
  std::string why;
};

Parsed Parse(QueueKind kind, std::string_view bytes) {
  Parsed p;
  p.ok = ParseEnvelope(kind, bytes, &p.envelope, &p.why);
  return p;
}

}  // namespace

TEST(EnvelopeTest, WhatIsWrittenIsReadBackInBothLayouts) {
  for (QueueKind kind : {QueueKind::kMail, QueueKind::kRelay}) {
    std::string bytes;
    // EnvelopeLines gives lines without their ends, so the CR LF is added here as a writer of the
    // file would. The target goes into the mail layout only, yet both layouts must give back the
    // same two addresses.
    for (const std::string& line : EnvelopeLines(kind, "peer.example", "tavorin@gw.site.example", "rnews@peer.example")) {
      bytes += line + "\r\n";
    }
    Parsed p = Parse(kind, bytes);
    ASSERT_TRUE(p.ok) << p.why;
    EXPECT_EQ(p.envelope.sender, "tavorin@gw.site.example");
    EXPECT_EQ(p.envelope.recipient, "rnews@peer.example");
  }
  EXPECT_EQ(EnvelopeLines(QueueKind::kMail, "h", "a@h", "b@h"), (std::vector<std::string>{"h", "a@h", "b@h"}));
  EXPECT_EQ(EnvelopeLines(QueueKind::kRelay, "h", "a@h", "b@h"), (std::vector<std::string>{"From: a@h", "To: b@h"}));
}

TEST(EnvelopeTest, BothQueueLayoutsAsTheQueueWriterWritesThem) {
  Parsed mail = Parse(QueueKind::kMail, "peer.example\r\ntavorin@gw.site.example\r\nrnews@peer.example\r\n");
  ASSERT_TRUE(mail.ok) << mail.why;
  EXPECT_EQ(mail.envelope.sender, "tavorin@gw.site.example");
  EXPECT_EQ(mail.envelope.recipient, "rnews@peer.example");

  // The blank after each colon belongs to the layout and must not turn up in the parsed address.
  Parsed relay = Parse(QueueKind::kRelay, "From: tavorin@gw.site.example\r\nTo: rnews@peer.example\r\n");
  ASSERT_TRUE(relay.ok) << relay.why;
  EXPECT_EQ(relay.envelope.sender, "tavorin@gw.site.example");
  EXPECT_EQ(relay.envelope.recipient, "rnews@peer.example");
}

TEST(EnvelopeTest, HandEditedLineEndsAreAccepted) {
  // In turn: bare LF, no end on the last line, empty lines after it, and a final Ctrl-Z. The third
  // input splits into five lines, of which the two empty ones at the end are dropped, leaving the
  // three expected.
  for (std::string_view bytes : {"h.example\na@b.example\nc@h.example\n", "h.example\r\na@b.example\r\nc@h.example",
                                 "h.example\r\na@b.example\r\nc@h.example\r\n\r\n\n",
                                 "h.example\r\na@b.example\r\nc@h.example\r\n\x1a"}) {
    Parsed p = Parse(QueueKind::kMail, bytes);
    EXPECT_TRUE(p.ok) << p.why;
    EXPECT_EQ(p.envelope.recipient, "c@h.example");
  }
  // The header names match in any letter case, and the gap after the colon may be a tab or
  // nothing.
  Parsed relay = Parse(QueueKind::kRelay, "from:\ta@b.example\nTO:c@h.example\n");
  EXPECT_TRUE(relay.ok) << relay.why;
  EXPECT_EQ(relay.envelope.sender, "a@b.example");
  EXPECT_EQ(relay.envelope.recipient, "c@h.example");
}

// ParseEnvelope stops at the first thing wrong: the line count, then the target host or the header
// names, then the sender, then the recipient. Each case therefore has to be sound up to the point
// whose reason it expects. An empty line between others is not dropped, which is why the third
// case counts four lines.
TEST(EnvelopeTest, MalformedEnvelopesAreRefusedWithTheReason) {
  struct Case {
    QueueKind kind;
    std::string bytes;
    std::string why;
  } cases[] = {
      {QueueKind::kMail, "", "3 envelope lines expected, found 0"},
      {QueueKind::kMail, "h.example\r\na@b.example\r\n", "3 envelope lines expected, found 2"},
      {QueueKind::kMail, "h.example\r\na@b.example\r\n\r\nc@h.example\r\n", "3 envelope lines expected, found 4"},
      // the relay layout in the mail queue, and the other way round
      {QueueKind::kMail, "From: a@b.example\r\nTo: c@h.example\r\n", "3 envelope lines expected, found 2"},
      {QueueKind::kRelay, "h.example\r\na@b.example\r\nc@h.example\r\n", "2 envelope lines expected, found 3"},
      {QueueKind::kRelay, "a@b.example\r\nTo: c@h.example\r\n", "the first envelope line is not a From: line"},
      {QueueKind::kRelay, "From: a@b.example\r\nCc: c@h.example\r\n", "the second envelope line is not a To: line"},
      {QueueKind::kMail, "h example\r\na@b.example\r\nc@h.example\r\n", "the target host \"h example\" is not a host name"},
      {QueueKind::kMail, "h.example\r\n-oQ/tmp@b.example\r\nc@h.example\r\n",
       "the sender \"-oQ/tmp@b.example\" is not a plain address"},
      {QueueKind::kMail, "h.example\r\na@b.example\r\nc@h.example, root@h.example\r\n",
       "the recipient \"c@h.example, root@h.example\" is not a plain address"},
      {QueueKind::kRelay, "From: a@b.example\r\nTo: \x1b]0;x\x07@h\r\n", "the recipient \"?]0;x?@h\" is not a plain address"},
  };
  // The whole text is compared, so rewording a reason in ParseEnvelope means changing the table
  // too.
  for (const Case& c : cases) {
    Parsed p = Parse(c.kind, c.bytes);
    EXPECT_FALSE(p.ok) << c.bytes;
    EXPECT_EQ(p.why, c.why) << c.bytes;
  }
}

TEST(EnvelopeTest, PlainAddressesAreOnlyThoseSafeAsOneArgument) {
  // A domain of one label, as in "n@localhost", is enough, and the apostrophe is an ordinary atext
  // character.
  for (std::string_view good : {"rnews@peer.example", "tavorin@gw.site.example", "a.b+c@x-y.example", "n@localhost",
                                "o'hara@h.example"}) {
    EXPECT_TRUE(IsPlainAddress(good)) << good;
  }
  // These fail at different steps: a missing or second @, an empty part, the dot and hyphen rules
  // of either side, and characters that neither side allows, such as blanks, quotes, brackets and
  // 8-bit bytes.
  for (std::string_view bad : {"", "rnews", "@h.example", "rnews@", "a@b@c.example", "-f@h.example", ".a@h.example",
                               "a.@h.example", "a..b@h.example", "a b@h.example", "a@h .example", "a@.site.example",
                               "a@gw.", "a@-h.example", "a@h-.example", "<a@h.example>", "a@h.example (x)",
                               "a\"b@h.example", "a@h\xe4.example", "a@[127.0.0.1]"}) {
    EXPECT_FALSE(IsPlainAddress(bad)) << bad;
  }
  // One byte past the limit of 64 for a local part; the next two lines stand on either side of the
  // limit of 63 for a label.
  EXPECT_FALSE(IsPlainAddress(std::string(65, 'a') + "@h.example"));
  EXPECT_FALSE(IsHostName(std::string(64, 'h') + ".example"));
  EXPECT_TRUE(IsHostName(std::string(63, 'h') + ".example"));
}
