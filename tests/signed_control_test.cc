// Signed control messages end to end: the built tool signs with a throw-away
// key, and INN's own pgpverify checks what it queued.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "os/openpgp_signer.h"
#include "queue/article_signature.h"
#include "support/openpgp_fixture.h"
#include "support/skip.h"
#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

constexpr char kSigner[] = "news-admin@example.jp";

Lines SjisLines(std::initializer_list<const char*> utf8) {
  Lines lines;
  for (const char* l : utf8) lines.push_back(Sjis(l));
  return lines;
}

// LF line ends: the article as a server hands it over when it is not in wire form.
std::string WithLf(std::string article) {
  std::string out;
  for (std::size_t at = 0; (at = article.find("\r\n")) != std::string::npos;) {
    out += article.substr(0, at) + "\n";
    article.erase(0, at + 2);
  }
  return out + article;
}

std::string Changed(std::string article, std::size_t at) {
  article[at] = static_cast<char>(article[at] ^ 1);
  return article;
}

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SignedControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& missing : {ThrowAwayKey::Missing(), PgpVerifier::Missing()}) {
      if (!missing.empty()) SKIP_PROMISE(missing);
    }
    key = std::make_unique<ThrowAwayKey>(kSigner);
    verifier = std::make_unique<PgpVerifier>(key->PublicKey());
    site.InstallStandardSite();
    site.Write("ETC/NETWORK.DEF", site.Read("ETC/NETWORK.DEF") +
                                      CrLf({std::string("define     tavorin.PGPsigner ") + kSigner}));
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    site.Write("spool/news/lib/ORGAN", CrLf(SjisLines({"山田商店"})));
    site.Write("home/SIGNATUR", CrLf(SjisLines({"-- ", "山田 太郎  <guest@gw.site.example>"})));
    env = site.StandardEnv();
    env["FULLNAME"] = Sjis("山田 太郎");
    env["GNUPGHOME"] = key->home();
  }
  ToolResult Run(const Lines& args) { return site.Run(ToolRun{.args = args, .env = env, .timeout_ms = 60000}); }
  // The article of the one message queued, as a server receives it.
  std::string QueuedArticle() const { return ArticleFromQueued(site.Read("spool/mqueue/42.txt")); }
  void ExpectVerified(const std::string& article, const std::string& what) const {
    ToolResult r = verifier->Verify(article);
    EXPECT_EQ(r.status, 0) << what << "\n" << r.err << Utf8FromSjis(article);
    EXPECT_EQ(r.out, std::string(kSigner) + "\n") << what;
  }
  void ExpectRefused(const std::string& article, const std::string& what) const {
    ToolResult r = verifier->Verify(article);
    EXPECT_EQ(r.status, 3) << what << ": a bad signature\n" << r.err;
    EXPECT_EQ(r.out, "") << what;
  }
  void ExpectNothingQueued() const {
    EXPECT_EQ(site.List("spool/mqueue"), (Lines{"queue.lock", "sequence.seq"}));  // the lock file stays
    EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");
    EXPECT_EQ(site.List("tmp"), Lines{});
  }

  std::unique_ptr<ThrowAwayKey> key;
  std::unique_ptr<PgpVerifier> verifier;
  TempSite site;
  std::map<std::string, std::string> env;
};

}  // namespace

TEST_F(SignedControlTest, EveryControlMessagePassesPgpverifyAndAChangedByteFailsIt) {
  site.Write("body", CrLf(SjisLines({"日本語の新しいニュースグループです。", "  字下げした行 ", ""})));
  site.Write("groups", CrLf(SjisLines({"alpha.beta\t日本語の話題", "alpha.gamma\tコンピュータ全般 (モデレート)"})));
  site.Write("art", CrLf({"From: Guest <guest@gw.site.example>", "Newsgroups: alpha.beta", "Distribution: alpha",
                          "Message-ID: <abc.1@gw.site.example>", "", "the article"}));
  const std::vector<Lines> commands = {
      {"-n", "alpha.beta", "-f", "\\body"}, {"-r", "alpha.beta"}, {"-C", "peer.example", "-f", "\\groups"},
      {"-c", "\\art"},
  };
  for (const Lines& args : commands) {
    const std::string what = args[0];
    site.Remove("spool/mqueue");
    site.Write("spool/mqueue/sequence.seq", "41\r\n");
    ToolResult r = Run(args);
    ASSERT_EQ(r.status, 0) << what << "\n" << Utf8FromSjis(r.out) << r.err;
    const std::string article = QueuedArticle();
    // Signed as queued: the Date and Message-Id the queue writer adds, the
    // Japanese From line and body in ISO-2022-JP.
    // The moment it was queued and where it may go are signed with it: a copy
    // sent again later cannot pass for a new one or go elsewhere.
    EXPECT_NE(article.find("\r\nX-PGP-Sig: GnuPG Subject,Control,Message-ID,Date,From,Sender,Approved,Newsgroups,"
                           "Injection-Date,Distribution\r\n\t"),
              std::string::npos) << what << "\n" << article;
    // Injection-Date follows Date, the same moment with its year whole.
    const std::size_t date_at = article.find("\r\nDate: ") + 8;
    const std::string date = article.substr(date_at, article.find("\r\n", date_at) - date_at);
    const std::size_t injected_at = article.find("\r\nInjection-Date: ") + 18;
    ASSERT_EQ(injected_at, article.find("\r\n", date_at) + 18) << what << "\n" << article;
    const std::string injected = article.substr(injected_at, article.find("\r\n", injected_at) - injected_at);
    const std::size_t year_at = date.find(' ', date.find(' ', date.find(' ') + 1) + 1) + 1;  // "Mon, 5 Dec |94"
    EXPECT_EQ(injected, date.substr(0, year_at) + "20" + date.substr(year_at)) << what;
    EXPECT_NE(article.find("\r\nFrom: guest@gw.site.example (=?ISO-2022-JP?B?"), std::string::npos) << what;
    EXPECT_NE(article.find("\x1b$B"), std::string::npos) << what << ": Japanese in the body";
    ExpectVerified(article, what);
    ExpectVerified(WithLf(article), what + ", LF line ends");

    const std::size_t subject = article.find("\r\nSubject: ") + 11;
    ExpectRefused(Changed(article, subject), what + ", Subject changed");
    const std::size_t body_end = article.size() - 3;  // the last byte of the last body line
    ASSERT_GT(body_end, article.find("\r\n\r\n"));
    ExpectRefused(Changed(article, body_end), what + ", body changed");
    // Signed, the header is spelt as a reader server rewrites it.
    ASSERT_NE(article.find("\r\nMessage-ID: <"), std::string::npos) << article;
    const std::size_t message_id = article.find("\r\nMessage-ID: <") + 15;
    ExpectRefused(Changed(article, message_id), what + ", Message-Id changed");
    ExpectRefused(Changed(article, injected_at + 2), what + ", Injection-Date changed");
    const std::size_t distribution = article.find("\r\nDistribution: ") + 16;
    ExpectRefused(Changed(article, distribution), what + ", Distribution changed");
  }
}

// Lines are streamed on every pass (the copy, the signature, the check of the
// signature on what was queued): the peak memory of a run does not grow
// with its body, signed or not.
TEST_F(SignedControlTest, ARunsMemoryDoesNotGrowWithTheBodySignedOrNot) {
  const std::string line = Sjis("日本語の本文の一行です。ニュースグループの説明") + " 0123456789\r\n";
  std::string large;
  while (large.size() < (24u << 20)) large += line;
  // A site that takes articles of that size.
  const std::string site_definition =
      "define     tavorin.MaxArticleSize 100000000\r\n" + site.Read("ETC/NETWORK.DEF");
  site.Write("ETC/NETWORK.DEF", site_definition);
  // Under AddressSanitizer freed memory is held back for a while: not here.
  env["ASAN_OPTIONS"] = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
  for (const bool signing : {true, false}) {
    SCOPED_TRACE(signing ? "signed" : "unsigned");
    if (!signing) {
      std::string unsigned_site = site_definition;
      unsigned_site.erase(unsigned_site.find("define     tavorin.PGPsigner"));
      site.Write("ETC/NETWORK.DEF", unsigned_site);
    }
    long peak[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      site.Remove("spool/mqueue");
      site.Write("spool/mqueue/sequence.seq", "41\r\n");
      site.Write("body", k == 0 ? line : large);
      ToolResult r = Run({"-n", "alpha.beta", "-f", "\\body"});
      ASSERT_EQ(r.status, 0) << Utf8FromSjis(r.out) << r.err;
      peak[k] = r.max_rss_kb;
    }
    EXPECT_GT(peak[0], 0);
    // 24 MB of body; the run may differ by a few buffers, never by the body.
    EXPECT_LT(peak[1] - peak[0], 8 * 1024) << peak[0] << " KB for one line, " << peak[1] << " KB for 24 MB";
  }
}

TEST_F(SignedControlTest, ASignedArticleLeavesOutAnEmptyOrganizationLine) {
  site.Remove("spool/news/lib/ORGAN");
  ASSERT_EQ(Run({"-n", "alpha.beta"}).status, 0);
  const std::string signed_article = QueuedArticle();
  EXPECT_EQ(signed_article.find("Organization:"), std::string::npos) << signed_article;
  ExpectVerified(signed_article, "no ORGAN");

  // Unsigned, the line stays as it always was.
  site.Write("ETC/NETWORK.DEF", CrLf({"define     Hostname          gw", "define     Domainname        site.example",
                                      "directory  SpoolDir          \\spool"}));
  site.Remove("spool/mqueue");
  site.Write("spool/mqueue/sequence.seq", "41\r\n");
  ASSERT_EQ(Run({"-n", "alpha.beta"}).status, 0);
  const std::string unsigned_article = QueuedArticle();
  EXPECT_NE(unsigned_article.find("\r\nOrganization: \r\n"), std::string::npos) << unsigned_article;
  EXPECT_EQ(unsigned_article.find("X-PGP-Sig"), std::string::npos);
}

TEST_F(SignedControlTest, ASignerThatCannotSignQueuesNothingAndSaysWhy) {
  ThrowAwayKey locked("locked-admin@example.jp", "right horse");
  locked.AnswerPinentryWith(nullptr);  // no pinentry can ask for the passphrase
  struct Case {
    std::string signer;
    std::string gnupg_home;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"nobody@example.jp", key->home(), "no usable secret key nobody@example.jp in the keyring (GNUPGHOME, else ~/.gnupg)"},
      {kSigner, site.Path("no-such-gnupg-home"), "no usable secret key news-admin@example.jp in the keyring (GNUPGHOME, else ~/.gnupg)"},
      {"locked-admin@example.jp", locked.home(), "no passphrase for the key locked-admin@example.jp (gpg-agent could not ask for it: no terminal or pinentry)"},
      // an entry without a value still asks for signatures
      {"", key->home(), "the PGPsigner entry of NETWORK.DEF names no key"},
  };
  for (const Case& c : cases) {
    site.Write("ETC/NETWORK.DEF", CrLf({"define     Hostname          gw", "define     Domainname        site.example",
                                        "directory  SpoolDir          \\spool", "define tavorin.PGPsigner " + c.signer}));
    env["GNUPGHOME"] = c.gnupg_home;
    ToolResult r = Run({"-n", "alpha.beta"});
    EXPECT_EQ(r.status, 5) << c.signer << ": nothing queued";
    const std::string line = "tavorin" + Sjis(": PGP 署名が出来ません: ") + c.cause;
    EXPECT_EQ(r.out, CrLf({"tavorin: start", "tavorin: Tavorin(newgroup) Send Procsess Now", line, "tavorin: end"}))
        << Utf8FromSjis(r.out);
    ExpectNothingQueued();
  }
}

// Our own signature is checked on the text as it lies in the queue before
// anything is published: a text that no longer carries it (changed by someone
// else once written) queues nothing, and nothing of it is left in the queue.
TEST_F(SignedControlTest, AQueuedTextThatDoesNotCarryItsSignatureIsNeverPublished) {
  ToolRun run{.args = {"-n", "alpha.beta"}, .env = env, .timeout_ms = 60000};
  run.preload = TAVORIN_WRITE_FAULT_SHIM;
  run.env["TAVORIN_SWAP_AT_CLOSE"] = "*/spool/mqueue/42.txt.*.tmp";
  ToolResult r = site.Run(run);
  EXPECT_EQ(r.status, 5) << Utf8FromSjis(r.out) << r.err;
  EXPECT_EQ(r.out, CrLf({"tavorin: start", "tavorin: Tavorin(newgroup) Send Procsess Now",
                         "tavorin" + Sjis(": PGP 署名が出来ません: ") + "the queued article carries no readable X-PGP-Sig",
                         "tavorin: end"}))
      << Utf8FromSjis(r.out);
  Lines left;
  for (const std::string& name : site.List("spool/mqueue")) {
    if (!name.ends_with(".orig")) left.push_back(name);  // the text as written, moved aside by the other party
  }
  EXPECT_EQ(left, (Lines{"queue.lock", "sequence.seq"}));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "41\r\n");
}

// A key that gpg1 cannot check (ed25519) is refused before anything is
// queued, unless the site says its peers check with GnuPG 2; the preview
// refuses it the same way. What is queued is checked as a server checks it.
TEST_F(SignedControlTest, AKeyThatServersCannotCheckIsRefusedUnlessThePeersUseGnupg2) {
  ToolResult made = key->Gpg({"--batch", "--passphrase", "", "--quick-gen-key", "ed-admin@example.jp", "ed25519",
                              "sign", "never"});
  ASSERT_EQ(made.status, 0) << made.err;
  const Lines site_lines = {"define     Hostname          gw", "define     Domainname        site.example",
                            "directory  SpoolDir          \\spool", "define tavorin.PGPsigner ed-admin@example.jp"};
  const std::string refusal =
      "tavorin" + Sjis(": PGP 署名が出来ません: ") +
      "the key ed-admin@example.jp is not an RSA key, which servers that check with gpg1 (Debian's INN) cannot "
      "verify; define tavorin.PGPverifier GnuPG2 in NETWORK.DEF when every peer checks with GnuPG 2";
  site.Write("ETC/NETWORK.DEF", CrLf(site_lines));
  for (const Lines& args : {Lines{"-n", "alpha.beta"}, Lines{"-n", "alpha.beta", "--dry-run"}}) {
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 5) << args.size();
    EXPECT_EQ(r.out, CrLf({"tavorin: start", "tavorin: Tavorin(newgroup) Send Procsess Now", refusal, "tavorin: end"}))
        << Utf8FromSjis(r.out);
    ExpectNothingQueued();
  }
  // Peers that check with GnuPG 2: queued, and its signature checked before it was.
  site.Write("ETC/NETWORK.DEF", CrLf(site_lines + Lines{"define tavorin.PGPverifier GnuPG2"}));
  // The preview signs and checks too, and queues nothing.
  ToolResult preview = Run({"-n", "alpha.beta", "--dry-run"});
  EXPECT_EQ(preview.status, 0) << Utf8FromSjis(preview.out) << preview.err;
  EXPECT_NE(preview.out.find("\r\nX-PGP-Sig: GnuPG Subject,"), std::string::npos) << preview.out;
  ExpectNothingQueued();
  ToolResult r = Run({"-n", "alpha.beta"});
  EXPECT_EQ(r.status, 0) << Utf8FromSjis(r.out) << r.err;
  const std::string article = QueuedArticle();
  EXPECT_NE(article.find("\r\nX-PGP-Sig: GnuPG Subject,"), std::string::npos) << article;
}

// A header folded onto continuation lines is signed as pgpverify unfolds it.
TEST_F(SignedControlTest, AFoldedHeaderIsSignedAsPgpverifyReadsIt) {
  const Lines header = {"Path: guest",
                        "Newsgroups: alpha.beta,control",
                        "Subject: newgroup alpha.beta",
                        "Control: newgroup alpha.beta",
                        "From: guest@gw.site.example",
                        "\t(=?ISO-2022-JP?B?GyRCOzNFRBsoSg==?= =?ISO-2022-JP?B?GyRCQkBPOhsoSg==?=) ",
                        "Sender: Tavorin@gw.site.example",
                        "Date: Mon, 5 Dec 94 08:07:06 JST",
                        "Message-Id: <GUEST.94Dec0508070607@gw.site.example>"};
  const Lines body = {"a body line with trailing blanks  ", "-- ", "\x1b$B;3ED\x1b(B"};
  const std::string list = SignedHeaderList(header);
  std::string text = SignedHeaderText(header, list);
  for (const std::string& line : body) AppendSignedLine(text, line);
  setenv("GNUPGHOME", key->home().c_str(), 1);
  std::size_t at = 0;
  DetachedSignature signature = SignDetached(kSigner, [&](char* buffer, std::size_t size) {
    std::size_t n = std::min(size, text.size() - at);
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return n;
  });
  unsetenv("GNUPGHOME");
  ASSERT_TRUE(signature.made) << signature.cause;
  Lines article = header;
  for (const std::string& line : XPgpSigLines("GnuPG", list, signature.bytes)) article.push_back(line);
  article.push_back("");
  article.insert(article.end(), body.begin(), body.end());
  ExpectVerified(CrLf(article), "folded From");
  const std::size_t folded = CrLf(article).find("\t(=?") + 1;
  ExpectRefused(Changed(CrLf(article), folded), "folded From changed");
}

// The whole way to the peer's news server: the queued message, as the peer's
// transport hands it on (LF line ends), through tavorin-receive into an rnews
// that keeps what it is fed; pgpverify accepts that article.
TEST_F(SignedControlTest, TheArticleTavorinReceiveFeedsToRnewsStillVerifies) {
  site.Write("body", CrLf(SjisLines({"日本語の新しいニュースグループです。", ".a line that starts with a dot", ""})));
  ASSERT_EQ(Run({"-n", "alpha.beta", "-f", "\\body"}).status, 0);
  site.Write("bin/rnews", "#!/bin/sh\ncat > \"$(dirname \"$0\")/fed\"\n");
  chmod(site.Path("bin/rnews").c_str(), 0755);
  ToolRun receive;
  receive.binary = receive.argv0 = TAVORIN_RECEIVE_BINARY;
  receive.args = {"--rnews", site.Path("bin/rnews")};
  receive.env = {{"PATH", "/usr/bin:/bin"}};
  receive.input = WithLf(site.Read("spool/mqueue/42.txt"));
  receive.timeout_ms = 30000;
  ToolResult r = site.Run(receive);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string fed = site.Read("bin/fed");
  EXPECT_EQ(fed, WithLf(QueuedArticle()));
  ExpectVerified(fed, "fed to rnews");
}

// A full name and an organisation too long for one line are folded onto
// continuation lines; the signature covers them as a server unfolds them.
TEST_F(SignedControlTest, FoldedFromAndOrganizationLinesAreSignedAsServersReadThem) {
  std::string name, organisation;
  for (int i = 0; i < 30; ++i) name += "山田太郎";
  for (int i = 0; i < 12; ++i) organisation += "タヴォリン実験ネット";
  env["FULLNAME"] = Sjis(name);
  site.Write("spool/news/lib/ORGAN", CrLf(SjisLines({organisation.c_str()})));
  ASSERT_EQ(Run({"-n", "alpha.beta"}).status, 0);
  const std::string article = QueuedArticle();
  const std::size_t from = article.find("\r\nFrom: ");
  ASSERT_NE(from, std::string::npos);
  const std::size_t continued = article.find("\r\n ", from + 2);
  ASSERT_NE(continued, std::string::npos) << "From is folded:\n" << article;
  ASSERT_LT(continued, article.find("\r\n", from + 2) + 1) << "the line after From continues it";
  ExpectVerified(article, "folded From");
  ExpectRefused(Changed(article, continued + 10), "a continuation line of From changed");
}

// With a cancel secret the key is part of what is signed, folded as it is sent.
TEST_F(SignedControlTest, ASignedCancelCarriesItsCancelKeyInsideTheSignature) {
  site.Write("ETC/NETWORK.DEF", site.Read("ETC/NETWORK.DEF") +
                                    CrLf({"file       tavorin.CancelSecret  /etc/cancel-secret"}));
  site.Write("etc/cancel-secret", "first secret\nsecond secret\n");
  ASSERT_EQ(chmod(site.Path("etc/cancel-secret").c_str(), 0600), 0);
  site.Write("art", CrLf({"From: Guest <guest@gw.site.example>", "Newsgroups: alpha.beta", "Distribution: alpha",
                          "Message-ID: <abc.1@gw.site.example>", "", "the article"}));
  ToolResult r = Run({"-c", "\\art"});
  ASSERT_EQ(r.status, 0) << Utf8FromSjis(r.out) << r.err;
  const std::string article = QueuedArticle();
  EXPECT_NE(article.find("\r\nX-PGP-Sig: GnuPG Subject,Control,Message-ID,Date,From,Sender,Approved,Newsgroups,"
                         "Cancel-Key,Injection-Date,Distribution\r\n\t"),
            std::string::npos)
      << article;
  const std::size_t first = article.find("\r\nCancel-Key: sha1:");
  ASSERT_NE(first, std::string::npos) << article;
  const std::size_t folded = article.find("\r\n sha1:", first);
  ASSERT_NE(folded, std::string::npos) << article;
  ExpectVerified(article, "cancel with a key");
  ExpectVerified(WithLf(article), "cancel with a key, LF line ends");
  ExpectRefused(Changed(article, first + 20), "the first key changed");
  ExpectRefused(Changed(article, folded + 10), "the folded key changed");
}
