/*
 * Checks key making, header layout, secret and lock parsing and matching, then the whole path from
 * NETWORK.DEF to keys or a refusal. The canlock command serves as an independent reference: keys
 * must equal its output, and its locks must open. Tests that need it skip when it is not
 * installed. The CancelKeySiteTest cases write a configuration and a secret file into a test site
 * before calling CancelKeysFromSite.
 */
#include "compose/cancel_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/skip.h"
#include "support/tool_runner.h"

namespace {

using Strings = std::vector<std::string>;

constexpr char kCanlock[] = "/usr/bin/canlock";

// The canlock command's element for the scheme ("-k" key or "-l" lock), the secret on its input.
std::string Canlock(const std::string& what, const std::string& scheme, const std::string& secret,
                    const std::string& data) {
  ToolResult r = RunTool(ToolRun{.args = {"-a", scheme, what, data}, .env = {}, .input = secret,
                                 .binary = kCanlock});
  // An EXPECT, since an ASSERT cannot be used in a function that returns a value; the caller's
  // comparison still runs after a failure.
  EXPECT_EQ(r.status, 0) << r.err;
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

struct KeyCase {
  std::string secret, user_id, message_id;
};

TEST(CancelKey, KeysAreTheCanlockCommandsAndOpenItsLocks) {
  if (access(kCanlock, X_OK) != 0) SKIP_PROMISE("the canlock command is not installed (scripts/install-deps)");
  // The secrets include a colon, quotes, a tab, "#" and bytes above 0x7f, to show they are used
  // byte for byte. The 200-byte one is longer than the 64-byte block of both hashes, so HMAC
  // hashes it down first.
  const KeyCase cases[] = {
      {"tavorin test secret", "", "<abc.1@gw.site.example>"},
      {"tavorin test secret", "guest", "<abc.1@gw.site.example>"},
      {"a:b \"quoted\" \x82\xa0\t#", "", "<x$y%z@[127.0.0.1]>"},
      {std::string(200, 's'), "news-admin", "<guest.26Dec20193000ab.41@gw.site.example>"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.user_id + c.message_id);
    Strings keys;
    ASSERT_TRUE(MakeCancelKeys({c.secret}, c.user_id, c.message_id, &keys));
    const std::string data = c.user_id + c.message_id;
    EXPECT_EQ(keys, (Strings{Canlock("-k", "sha1", c.secret, data), Canlock("-k", "sha256", c.secret, data)}));
    // Each lock is offered alone, so a match by one hash cannot hide a failure of the other.
    for (const char* scheme : {"sha1", "sha256"}) {
      EXPECT_TRUE(AnyKeyOpensALock(keys, {Canlock("-l", scheme, c.secret, data)})) << scheme;
    }
  }
}

TEST(CancelKey, EachSecretGivesASha1AndASha256Element) {
  Strings keys;
  ASSERT_TRUE(MakeCancelKeys({"one", "two"}, "", "<a@b>", &keys));
  // Two secrets by two hashes: indexes 0 and 1 belong to "one", 2 and 3 to "two".
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_TRUE(keys[0].starts_with("sha1:") && keys[2].starts_with("sha1:"));
  EXPECT_TRUE(keys[1].starts_with("sha256:") && keys[3].starts_with("sha256:"));
  // Same hash and same data, so only the secret can make these differ.
  EXPECT_NE(keys[0], keys[2]);
  // The lock that "two" makes is opened; one made for another Message-ID is not.
  Strings other;
  ASSERT_TRUE(MakeCancelKeys({"two"}, "", "<a@c>", &other));
  EXPECT_FALSE(AnyKeyOpensALock(keys, other));
}

// The elements are made-up text: the header function pairs them by position and does not look at
// their form.
TEST(CancelKey, TheHeaderCarriesOneSecretsElementsALine) {
  EXPECT_EQ(CancelKeyHeaderLines({"sha1:A=", "sha256:B="}), (Strings{"Cancel-Key: sha1:A= sha256:B="}));
  EXPECT_EQ(CancelKeyHeaderLines({"sha1:A=", "sha256:B=", "sha1:C=", "sha256:D="}),
            (Strings{"Cancel-Key: sha1:A= sha256:B=", " sha1:C= sha256:D="}));
}

// Spaces and "#" stay because a line is a secret as it stands, and a CR inside a line stays too.
// The line "\r\n" is empty once its CR is gone, so it is left out.
TEST(CancelKey, SecretsAreTheFilesLinesAsWritten) {
  struct Case {
    std::string bytes;
    Strings secrets;
  } cases[] = {
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\ntwo", {"one", "two"}},
      {"\n\none\n\r\n", {"one"}},
      {"  spaced  \n#not a comment\n", {"  spaced  ", "#not a comment"}},
      {"a\rb\n", {"a\rb"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    Strings got;
    // The views point into c.bytes, which lives through the loop; they are copied so that they
    // compare with the expected strings.
    for (std::string_view s : CancelSecretLines(c.bytes)) got.emplace_back(s);
    EXPECT_EQ(got, c.secrets) << c.bytes;
  }
}

// In the nested case the depth goes 1, 2, 1, stays 1 at the escaped ")" and reaches 0 at the last
// one, so "sha256:x" is inside the comment. A comment left open swallows everything to the end.
TEST(CancelLock, ElementsAreTheWordsOutsideComments) {
  struct Case {
    std::string value;
    Strings elements;
  } cases[] = {
      {" sha1:AAA=", {"sha1:AAA="}},
      {" sha1:AAA= sha256:BBB=", {"sha1:AAA=", "sha256:BBB="}},
      {" sha1:AAA=\t sha256:BBB=\t", {"sha1:AAA=", "sha256:BBB="}},
      {" sha1:AAA= (a comment (nested) with \\) sha256:x) sha256:BBB=", {"sha1:AAA=", "sha256:BBB="}},
      {"(first)sha1:AAA=(second)", {"sha1:AAA="}},
      {" \r\n ", {}},
      {" (unclosed sha1:AAA=", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CancelLockElements(c.value), c.elements) << c.value;
}

TEST(CancelLock, AKeyOpensTheLockOfItsSecretOnly) {
  const std::string mid = "<abc.1@gw.site.example>";
  Strings ours, theirs, guests;
  ASSERT_TRUE(MakeCancelKeys({"ours"}, "", mid, &ours));
  ASSERT_TRUE(MakeCancelKeys({"theirs"}, "", mid, &theirs));
  // Same secret as `ours`, but "guest" goes before the Message-ID in the hashed data, so these
  // keys must not open a lock made without a user id.
  ASSERT_TRUE(MakeCancelKeys({"ours"}, "guest", mid, &guests));
  // A lock is H(key): built here from the keys with the command, as a server does.
  if (access(kCanlock, X_OK) != 0) SKIP_PROMISE("the canlock command is not installed (scripts/install-deps)");
  const std::string lock256 = Canlock("-l", "sha256", "ours", mid);
  const std::string lock1 = Canlock("-l", "sha1", "ours", mid);
  const std::string their_lock = Canlock("-l", "sha256", "theirs", mid);
  // substr(7) cuts off "sha256:", which is seven characters. The altered elements thus keep a
  // genuine hash or key, and only the missing or unknown scheme can make them fail. The mixed
  // cases show that a bad element does not spoil a good one beside it.
  struct Case {
    const char* what;
    Strings keys, locks;
    bool opens;
  } cases[] = {
      {"a match", ours, {lock256}, true},
      {"the sha1 lock alone", ours, {lock1}, true},
      {"another secret's lock", ours, {their_lock}, false},
      {"several locks, one ours", ours, {their_lock, lock256}, true},
      {"a key with a user id the lock lacks", guests, {lock256, lock1}, false},
      {"an unknown scheme only", ours, {"sha999:" + lock256.substr(7)}, false},
      {"an unknown scheme and ours", ours, {"md5:AAAA", lock256}, true},
      {"elements without a scheme or a value", ours, {":" + lock256.substr(7), ":", "sha256:", "sha256"}, false},
      {"a malformed element beside ours", ours, {":x", "sha256:a\x01b", lock256}, true},
      {"a key without a scheme", {":" + ours[1].substr(7)}, {lock256}, false},
      {"no lock element", ours, {}, false},
      {"no key", {}, {lock256}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(AnyKeyOpensALock(c.keys, c.locks), c.opens) << c.what;
}

class CancelKeySiteTest : public InProcessSiteTest {
 protected:
  // Writes the whole NETWORK.DEF anew: three basic entries, then the test's own. A later call
  // therefore leaves nothing of an earlier one.
  void Configure(const std::vector<std::string>& entries) {
    std::vector<std::string> lines = {"define     Hostname          gw", "define     Domainname        site.example",
                                      "directory  SpoolDir          \\spool"};
    lines.insert(lines.end(), entries.begin(), entries.end());
    site.Write("ETC/NETWORK.DEF", CrLf(lines));
  }
  void WriteSecret(const std::string& bytes, mode_t mode = 0600) {
    site.Write("etc/tavorin/cancel-secret", bytes);
    // The mode is set after the write, so the file has exactly this mode whatever the umask.
    ASSERT_EQ(chmod(site.Path("etc/tavorin/cancel-secret").c_str(), mode), 0);
  }
  const std::string mid_ = "<abc.1@gw.site.example>";
};

// Configure is not called, so the fixture's own settings apply. With no entry there is neither a
// key nor a refusal, and the caller can go on without a Cancel-Key.
TEST_F(CancelKeySiteTest, WithoutTheEntryThereAreNoKeys) {
  CancelKeySetup setup = CancelKeysFromSite(ReadSiteSettings().settings, "guest", mid_);
  EXPECT_FALSE(setup.configured);
  EXPECT_TRUE(setup.keys.empty());
  EXPECT_TRUE(setup.refusal.empty());
}

TEST_F(CancelKeySiteTest, TheUserIdIsNoneTheLoginNameOrTheNameGiven) {
  WriteSecret("s1\ns2\n");
  // A missing entry and one without a value both mean an empty user id. "*" becomes "guest", the
  // login passed below.
  struct Case {
    std::vector<std::string> user_entry;
    std::string user_id;
  } cases[] = {
      {{}, ""},
      {{"define     tavorin.CancelUser"}, ""},
      {{"define     tavorin.CancelUser  *"}, "guest"},
      {{"define     tavorin.CancelUser  news-admin"}, "news-admin"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> entries = {"file       tavorin.CancelSecret  /etc/tavorin/cancel-secret"};
    entries.insert(entries.end(), c.user_entry.begin(), c.user_entry.end());
    Configure(entries);
    CancelKeySetup setup = CancelKeysFromSite(ReadSiteSettings().settings, "guest", mid_);
    Strings expected;
    // The expected keys come from MakeCancelKeys itself, so this test is about the choice of user
    // id and the reading of both lines, not about the key values.
    ASSERT_TRUE(MakeCancelKeys({"s1", "s2"}, c.user_id, mid_, &expected));
    EXPECT_TRUE(setup.configured);
    EXPECT_EQ(setup.refusal, "");
    EXPECT_EQ(setup.keys, expected) << c.user_id;
  }
}

TEST_F(CancelKeySiteTest, AnUnusableSettingIsOneLineNamingTheFileAndNeverTheSecret) {
  const std::string path = site.Path("etc/tavorin/cancel-secret");
  const std::string entry = "file       tavorin.CancelSecret  /etc/tavorin/cancel-secret";
  // Modes 0640 and 0604 open the file to the group and to others in turn. The limit plus one,
  // 65537 bytes, is the shortest length refused. The file "\n\r\n" can be read, but both of its
  // lines are empty.
  struct Case {
    std::vector<std::string> entries;
    std::string bytes;
    mode_t mode;
    std::string refusal;
  } cases[] = {
      {{entry}, "top secret\n", 0640, ": the cancel secret " + path + " is open to other users (mode 0640): chmod 600 it"},
      {{entry}, "top secret\n", 0604, ": the cancel secret " + path + " is open to other users (mode 0604): chmod 600 it"},
      {{entry}, "\n\r\n", 0600, ": the cancel secret " + path + " holds no secret"},
      {{entry}, std::string(kCancelSecretFileLimit + 1, 'x'), 0600,
       ": the cancel secret " + path + " is longer than 65536 bytes"},
      {{"file       tavorin.CancelSecret"}, "top secret\n", 0600,
       ": the tavorin.CancelSecret entry of NETWORK.DEF names no file"},
      {{"file       tavorin.CancelSecret  /etc/tavorin/none"}, "top secret\n", 0600,
       ": the cancel secret " + site.Path("etc/tavorin/none") + " cannot be read: No such file or directory"},
      {{entry, "define     tavorin.CancelUser  <guest>"}, "top secret\n", 0600,
       ": the tavorin.CancelUser entry of NETWORK.DEF holds a \"<\" or \">\": no user id does"},
  };
  for (const Case& c : cases) {
    Configure(c.entries);
    // Written for every case, even where the entry names no file or another one, so the refusal
    // comes from the setting and not from an absent secret.
    WriteSecret(c.bytes, c.mode);
    CancelKeySetup setup = CancelKeysFromSite(ReadSiteSettings().settings, "guest", mid_);
    // Stays true on a refusal, which tells an unusable setting from an absent one.
    EXPECT_TRUE(setup.configured);
    EXPECT_TRUE(setup.keys.empty());
    // The whole line is compared, so any part of the secret slipping into it would fail the test.
    EXPECT_EQ(setup.refusal, c.refusal);
  }
}

}  // namespace
