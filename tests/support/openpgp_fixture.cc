/*
 * Makes a disposable signing key and checks articles signed with it, by running the real gpg and
 * pgpverify programs in private temporary directories. ThrowAwayKey generates its key on
 * construction, and its exported public key is what a PgpVerifier takes as keyring, so signer and
 * verifier share no directory. ArticleFromQueued turns queued text back into the article that
 * Verify feeds to pgpverify on standard input. Setup failures throw, while Gpg and Verify hand
 * back the ToolResult for the caller to judge.
 */
#include "support/openpgp_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr char kPgpverify[] = "/usr/lib/news/bin/pgpverify";
constexpr char kGpg1[] = "/usr/bin/gpg1";  // what Debian's INN configures pgpverify to run

// mkdtemp overwrites the six X characters in place, so afterwards the pattern holds the name of
// the directory it created.
std::string MakeTempDir(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  fs::permissions(pattern, fs::perms::owner_all, fs::perm_options::replace);
  return pattern;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// Returns the first absent program as a readable reason, or an empty string when all three can be
// executed.
std::string ThrowAwayKey::Missing() {
  for (const char* p : {"/usr/bin/gpg", "/usr/bin/gpgconf", "/usr/bin/gpg-agent"}) {
    if (access(p, X_OK) != 0) return std::string(p) + " is not installed (scripts/install-deps installs gnupg)";
  }
  return "";
}

ThrowAwayKey::ThrowAwayKey(const std::string& user_id, const std::string& passphrase)
    : home_(MakeTempDir("tavorin-gnupg-")) {
  // Loopback mode lets gpg take the passphrase from the arguments, so generation needs no
  // pinentry.
  std::vector<std::string> args = {"--batch", "--pinentry-mode", "loopback", "--passphrase", passphrase,
                                   "--quick-gen-key", user_id, "rsa2048", "sign", "never"};
  ToolResult made = Gpg(args);
  if (made.status != 0) throw std::runtime_error("gpg --quick-gen-key failed: " + made.err);
  ToolResult listed = Gpg({"--batch", "--with-colons", "--list-secret-keys", user_id});
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("fpr:", 0) == 0) {
      // The fingerprint follows a run of empty colon fields: "fpr:::::::::ABCD:" is first cut to
      // "ABCD:", then to "ABCD". The loop stops at the first such record.
      fingerprint_ = line.substr(line.find_first_not_of(':', 3));
      fingerprint_ = fingerprint_.substr(0, fingerprint_.find(':'));
      break;
    }
  }
  if (fingerprint_.empty()) throw std::runtime_error("no fingerprint: " + listed.out);
}

ThrowAwayKey::~ThrowAwayKey() {
  // gpg leaves an agent running for this home, so it is stopped before its directory is removed.
  Gpg({"--kill", "all"}, "", "/usr/bin/gpgconf");
  std::error_code ignored;
  fs::remove_all(home_, ignored);
}

std::map<std::string, std::string> ThrowAwayKey::Env() const {
  return {{"GNUPGHOME", home_}, {"HOME", home_}, {"PATH", "/usr/bin:/bin"}};
}

ToolResult ThrowAwayKey::Gpg(std::vector<std::string> args, const std::string& input,
                             const std::string& program) const {
  return RunTool(ToolRun{.args = std::move(args), .env = Env(), .input = input, .cwd = home_,
                         .argv0 = program, .binary = program, .timeout_ms = 60000});
}

// Sets what the agent gets when it asks for a passphrase: the given answer, or with null a
// pinentry that just fails. The answer lands inside a single-quoted shell string, so it must not
// contain a single quote.
void ThrowAwayKey::AnswerPinentryWith(const char* answer) const {
  std::string program = "/bin/false";
  if (answer) {
    program = home_ + "/pinentry";
    WriteFile(program, std::string("#!/bin/sh\n"
                                   "echo 'OK ready'\n"
                                   "while read -r command rest; do\n"
                                   "  case \"$command\" in\n"
                                   "    GETPIN) echo 'D ") + answer + "'; echo OK ;;\n"
                                   "    BYE) echo OK; exit 0 ;;\n"
                                   "    *) echo OK ;;\n"
                                   "  esac\n"
                                   "done\n");
    // The agent executes this script itself, so it needs the execute bit.
    fs::permissions(program, fs::perms::owner_all, fs::perm_options::replace);
  }
  WriteFile(home_ + "/gpg-agent.conf", "pinentry-program " + program + "\n");
  // A running agent keeps its old settings until told to reload, which also drops the passphrases
  // it has cached.
  Gpg({"--reload", "gpg-agent"}, "", "/usr/bin/gpgconf");
}

std::string ThrowAwayKey::PublicKey() const {
  ToolResult exported = Gpg({"--batch", "--export", fingerprint_});
  // An empty export counts as failure even when gpg exits with 0.
  if (exported.status != 0 || exported.out.empty()) throw std::runtime_error("gpg --export: " + exported.err);
  return exported.out;
}

std::string PgpVerifier::Missing() {
  if (access(kPgpverify, X_OK) != 0) return std::string(kPgpverify) + " is not installed (Debian's inn2)";
  if (access(kGpg1, X_OK) != 0) return std::string(kGpg1) + ", which pgpverify runs, is not installed (gnupg1)";
  return "";
}

// Because pathetc points at the private etc directory, the key goes in as pgp/pubring.gpg below
// it; the export is binary, so it can serve as the keyring file unchanged.
PgpVerifier::PgpVerifier(const std::string& public_key) : dir_(MakeTempDir("tavorin-pgpverify-")) {
  fs::create_directories(dir_ + "/etc/pgp");
  fs::create_directories(dir_ + "/gnupg");
  fs::permissions(dir_ + "/gnupg", fs::perms::owner_all, fs::perm_options::replace);
  WriteFile(dir_ + "/etc/pgp/pubring.gpg", public_key);
  WriteFile(dir_ + "/inn.conf", "domain: verify.example\n"
                                "pathhost: verify.example\n"
                                "mta: \"/usr/sbin/sendmail -oi -oem %s\"\n"
                                "hismethod: hisv6\n"
                                "ovmethod: tradindexed\n"
                                "pathnews: /usr/lib/news\n"
                                "pathetc: " + dir_ + "/etc\n"
                                "pathtmp: " + dir_ + "\n"
                                "pathrun: " + dir_ + "\n");
}

PgpVerifier::~PgpVerifier() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

ToolResult PgpVerifier::Verify(const std::string& article) const {
  return RunTool(ToolRun{.env = {{"INNCONF", dir_ + "/inn.conf"}, {"GNUPGHOME", dir_ + "/gnupg"},
                                 {"HOME", dir_}, {"PATH", "/usr/bin:/bin"}},
                         .input = article, .cwd = dir_, .argv0 = kPgpverify, .binary = kPgpverify,
                         .timeout_ms = 60000});
}

// Skips everything up to the first blank line, then drops one leading N per line: "To:
// x\r\n\r\nNNewsgroups: a\r\nN\r\n" gives "Newsgroups: a\r\n\r\n". Without a blank line the result
// is empty.
std::string ArticleFromQueued(const std::string& queued) {
  std::string article;
  std::size_t at = queued.find("\r\n\r\n");
  if (at == std::string::npos) return article;
  for (at += 4; at < queued.size();) {
    std::size_t end = queued.find("\r\n", at);
    // Each line keeps its CR LF; a last line without one runs to the end of the text.
    end = end == std::string::npos ? queued.size() : end + 2;
    std::string_view line(queued.data() + at, end - at);
    if (!line.empty() && line[0] == 'N') line.remove_prefix(1);
    article.append(line);
    at = end;
  }
  return article;
}
