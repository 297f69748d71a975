/*
 * Puts a file at etc/secret under a temporary site root, gives it one property at a time that
 * should be refused, and reads it back by its DOS path through ReadSecretFile. The fixture's
 * buffer starts as zeros, so a test can also see that a refused file left nothing in it.
 */
#include "os/secret_file.h"
#include "dos/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/other_user.h"
#include "support/tool_runner.h"

namespace {

class SecretFileTest : public SiteRootTest {
 protected:
  SecretFileResult Read(std::size_t capacity = sizeof buffer) {
    return ReadSecretFile("\\etc\\secret", buffer, capacity);
  }
  void WriteSecret(const std::string& bytes, mode_t mode) {
    site.Write("etc/secret", bytes);
    // chmod after the write, since the mode given when a file is created is cut by the umask and
    // chmod's is not.
    ASSERT_EQ(chmod(site.Path("etc/secret").c_str(), mode), 0);
  }
  unsigned char buffer[64] = {};
};

TEST_F(SecretFileTest, TheOwnersFileOpenToNobodyElseIsReadIntoTheBuffer) {
  WriteSecret("first\nsecond\n", 0600);
  SecretFileResult r = Read();
  ASSERT_EQ(r.outcome, SecretFileOutcome::kRead);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), r.length), "first\nsecond\n");
  WriteSecret("", 0400);
  // An empty file is no error: the first read returns 0 and the outcome is kRead with length 0.
  EXPECT_EQ(Read().outcome, SecretFileOutcome::kRead);
  EXPECT_EQ(Read().length, 0u);
}

TEST_F(SecretFileTest, AnyPermissionForGroupOrOthersRefusesTheFile) {
  // Each mode has at least one bit within 077, the execute bits alone included: 0610 leaves 010
  // and 0601 leaves 01.
  for (mode_t mode : {0640, 0604, 0620, 0602, 0610, 0601, 0644, 0666}) {
    WriteSecret("s\n", mode);
    SecretFileResult r = Read();
    EXPECT_EQ(r.outcome, SecretFileOutcome::kOpenToOthers) << std::oct << mode;
    EXPECT_EQ(r.mode, mode);
  }
}

TEST_F(SecretFileTest, LinksSecondNamesFifosDirectoriesAndMissingFilesAreRefusedWithoutWaiting) {
  site.Write("real", "s\n");
  chmod(site.Path("real").c_str(), 0600);
  site.MakeDir("etc");
  ASSERT_EQ(symlink(site.Path("real").c_str(), site.Path("etc/secret").c_str()), 0);
  EXPECT_EQ(Read().outcome, SecretFileOutcome::kLink);
  site.Remove("etc/secret");
  ASSERT_EQ(mkfifo(site.Path("etc/secret").c_str(), 0600), 0);
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait here for ever.
  EXPECT_EQ(Read().outcome, SecretFileOutcome::kNotRegular);
  site.Remove("etc/secret");
  site.MakeDir("etc/secret");
  EXPECT_EQ(Read().outcome, SecretFileOutcome::kNotRegular);
  // A second name of the file, as a hard link made elsewhere gives it.
  site.Remove("etc/secret");
  ASSERT_EQ(link(site.Path("real").c_str(), site.Path("etc/secret").c_str()), 0);
  const SecretFileResult linked = Read();
  EXPECT_EQ(linked.outcome, SecretFileOutcome::kSecondLink);
  // The two names are real and etc/secret.
  EXPECT_EQ(linked.links, 2u);
  EXPECT_EQ(buffer[0], 0);  // nothing of it read
  SecretFileResult missing = ReadSecretFile("\\etc\\none", buffer, sizeof buffer);
  EXPECT_EQ(missing.outcome, SecretFileOutcome::kCannotOpen);
  EXPECT_EQ(missing.err, ENOENT);
}

TEST_F(SecretFileTest, AFileLongerThanTheBufferIsRefused) {
  WriteSecret(std::string(10, 'x'), 0600);
  EXPECT_EQ(Read(10).outcome, SecretFileOutcome::kRead);
  // The size from fstat, 10, is already above the capacity of 9, so this is refused before a byte
  // is read; the 10 above fits exactly.
  EXPECT_EQ(Read(9).outcome, SecretFileOutcome::kTooLarge);
}

TEST_F(SecretFileTest, AnotherUsersFileIsRefusedEvenWhenOnlyItsOwnerMayReadIt) {
  OtherUser other;
  REQUIRE_OTHER_USER(other);
  WriteSecret("theirs\n", 0600);
  ASSERT_EQ(chown(site.Path("etc/secret").c_str(), other.uid(), other.gid()), 0);
  SecretFileResult r = Read();
  EXPECT_EQ(r.outcome, SecretFileOutcome::kNotOwner);
  EXPECT_EQ(r.owner, other.uid());
  // And the other user's run refuses this user's file.
  ASSERT_EQ(chown(site.Path("etc/secret").c_str(), geteuid(), getegid()), 0);
  // The other user has to be able to pass through both directories, or the open would fail before
  // the owner is looked at.
  chmod(site.root().c_str(), 0755);
  chmod(site.Path("etc").c_str(), 0755);
  // The owner is checked before the permissions, so 0604 gives kNotOwner to the other user, though
  // its owner would get kOpenToOthers.
  ASSERT_EQ(chmod(site.Path("etc/secret").c_str(), 0604), 0);  // readable, so only the owner rule can refuse
  const std::string root = site.root();
  EXPECT_TRUE(other.As([&] {
    setenv("TAVORIN_ROOT", root.c_str(), 1);
    unsigned char theirs[64];
    return ReadSecretFile("\\etc\\secret", theirs, sizeof theirs).outcome == SecretFileOutcome::kNotOwner;
  }));
}

}  // namespace
