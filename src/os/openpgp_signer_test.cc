/*
 * Runs SignDetached against real throw-away keys, with GNUPGHOME pointing at each key's own home.
 * The text comes from PiecesOf, which also counts the reads, and a good signature is judged by the
 * gpg program itself and not by the code under test. The failure tests compare only the telling
 * part of the cause. SignIn has to come before SignDetached, or the key would be looked for in
 * another keyring.
 */
#include "os/openpgp_signer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/openpgp_fixture.h"
#include "support/skip.h"

namespace {

// The process signs in the key's GnuPG home for the length of a test.
class OpenPgpSignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string missing = ThrowAwayKey::Missing(); !missing.empty()) SKIP_PROMISE(missing);
  }
  void TearDown() override { unsetenv("GNUPGHOME"); }
  void SignIn(const ThrowAwayKey& key) { setenv("GNUPGHOME", key.home().c_str(), 1); }

  // A source that hands out `text` in pieces of at most `piece` bytes.
  static SignedTextSource PiecesOf(const std::string& text, std::size_t piece, int* calls) {
    // std::function may copy the lambda, so the position is shared between the copies. The text is
    // captured by reference and has to outlive the reads; a temporary made in the argument list of
    // SignDetached does, as it lives until the whole expression ends.
    auto at = std::make_shared<std::size_t>(0);
    return [&text, piece, calls, at](char* buffer, std::size_t size) {
      ++*calls;
      // At the end text.size() - *at is 0, so n is 0, nothing is copied and the reader sees the
      // end of the text.
      std::size_t n = std::min({size, piece, text.size() - *at});
      std::memcpy(buffer, text.data() + *at, n);
      *at += n;
      return n;
    };
  }
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST_F(OpenPgpSignerTest, AStreamedTextGetsADetachedSignatureGpgVerifies) {
  ThrowAwayKey key("news-admin@example.jp");
  SignIn(key);
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "alpha.beta." + std::to_string(i) + "\t\x1b$B;3ED\x1b(B\n";
  for (const std::string& signer : {key.fingerprint(), std::string("news-admin@example.jp")}) {
    int calls = 0;
    DetachedSignature signature = SignDetached(signer, PiecesOf(text, 1000, &calls));
    ASSERT_TRUE(signature.made) << signature.cause;
    // At least 300000 bytes in pieces of at most 1000 take 300 reads, and one more returns 0 for
    // the end, so even the smallest count is 301.
    EXPECT_GT(calls, 300) << "the text is read piece by piece";
    WriteFile(key.home() + "/text", text);
    WriteFile(key.home() + "/text.sig", signature.bytes);
    ToolResult verified = key.Gpg({"--batch", "--verify", key.home() + "/text.sig", key.home() + "/text"});
    EXPECT_EQ(verified.status, 0) << verified.err;
    // One byte more has to break the signature, which shows that the check above depended on the
    // text.
    WriteFile(key.home() + "/text", text + "x");
    EXPECT_NE(key.Gpg({"--batch", "--verify", key.home() + "/text.sig", key.home() + "/text"}).status, 0);
  }
}

TEST_F(OpenPgpSignerTest, APassphraseComesFromTheAgentsPinentry) {
  ThrowAwayKey key("news-admin@example.jp", "right horse");
  key.AnswerPinentryWith("right horse");
  SignIn(key);
  int calls = 0;
  DetachedSignature signature = SignDetached(key.fingerprint(), PiecesOf("text\n", 1000, &calls));
  EXPECT_TRUE(signature.made) << signature.cause;
}

TEST_F(OpenPgpSignerTest, ASignerThatCannotSignIsNamedWithItsCause) {
  struct Case {
    const char* passphrase;  // of the key; empty: none
    const char* pinentry;    // what the operator answers; null: no pinentry can ask
    const char* signer;      // null: the key's fingerprint
    const char* cause;
  };
  // The first case fails in FindKey, where no key matches; the other two find the key and fail
  // while signing. Causes that end in a space are followed by the fingerprint, which differs from
  // run to run.
  for (const Case& c : std::initializer_list<Case>{
           {"", "", "nobody@example.jp", "no usable secret key nobody@example.jp in the keyring"},
           {"right horse", "wrong horse", nullptr, "wrong passphrase for the key "},
           {"right horse", nullptr, nullptr, "no passphrase for the key "},
       }) {
    ThrowAwayKey key("news-admin@example.jp", c.passphrase);
    if (*c.passphrase) key.AnswerPinentryWith(c.pinentry);
    SignIn(key);
    const std::string signer = c.signer ? c.signer : key.fingerprint();
    int calls = 0;
    DetachedSignature signature = SignDetached(signer, PiecesOf("text\n", 1000, &calls));
    EXPECT_FALSE(signature.made) << signer;
    EXPECT_TRUE(signature.bytes.empty());
    EXPECT_NE(signature.cause.find(c.cause), std::string::npos) << signature.cause;
    EXPECT_EQ(signature.cause.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(signature.cause.find("horse"), std::string::npos) << "no passphrase shown";
  }
}

TEST_F(OpenPgpSignerTest, ANameThatMatchesTwoKeysIsRefused) {
  ThrowAwayKey key("news-admin@example.jp");
  // The second key is made for signing and never expires, so it counts as usable beside the first
  // one.
  ToolResult second = key.Gpg({"--batch", "--pinentry-mode", "loopback", "--passphrase", "", "--quick-gen-key",
                               "other-admin@example.jp", "rsa2048", "sign", "never"});
  ASSERT_EQ(second.status, 0) << second.err;
  SignIn(key);
  int calls = 0;
  // The partial address matches the user ids of both keys, so FindKey counts two and refuses
  // before any text is read.
  DetachedSignature signature = SignDetached("@example.jp", PiecesOf("text\n", 1000, &calls));
  EXPECT_FALSE(signature.made);
  EXPECT_NE(signature.cause.find("several secret keys match @example.jp"), std::string::npos) << signature.cause;
}
