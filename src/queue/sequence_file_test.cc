/*
 * Checks how the queue number is read, advanced and stored, using real files in a scratch spool.
 * The file tests arrange spool/mqueue through `site`, open the same directory with Mqueue, look up
 * the spelling on disk with Name, then compare the result, the bytes left behind and the warnings.
 * NextSequence needs no file and is checked from a table. An open Directory sees later changes,
 * but a name looked up earlier can go stale, so Name is called again once files change.
 */
#include "queue/sequence_file.h"
#include "dos/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "queue/leftovers.h"
#include "support/recording_reporter.h"
#include "support/tool_runner.h"

namespace {

class SequenceFileTest : public InProcessSiteTest {
 protected:
  // Collects the warnings, so a test can tell a silent failure from a reported one; gtest builds a
  // new fixture, and so an empty reporter, for each test.
  RecordingReporter reporter;
};

}  // namespace

TEST_F(SequenceFileTest, NextSequenceParsesSignedThirtyTwoBitNumbers) {
  struct Case { const char* text; const char* next; };
  // "0" and "-0" reach 1 by adding one, while "-5", "41 " and the like fall back to 1. 2147483647
  // and 2147483648 lie on either side of the signed 32-bit limit and must give the same result.
  for (const Case& c : {Case{"41", "42"}, {"  41", "42"}, {"+41", "42"}, {"0041", "42"},
                        {"0", "1"}, {"-0", "1"}, {"-5", "1"}, {"", "1"}, {"   ", "1"}, {"+", "1"},
                        {"abc", "1"}, {"41 ", "1"}, {"4 1", "1"}, {"\t41", "1"}, {"41x", "1"},
                        {"99999998", "99999999"}, {"99999999", "1"}, {"100000000", "1"},
                        {"2147483647", "1"}, {"2147483648", "1"}, {"-2147483648", "1"},
                        {"-2147483649", "1"}, {"99999999999999999999999", "1"}, {"1", "2"}}) {
    EXPECT_EQ(NextSequence(ShortText::Truncating(c.text)), ShortText::Truncating(c.next)) << '"' << c.text << '"';
  }
}

namespace {

// A failed open is recorded, but the test goes on with whatever `dir` holds: ASSERT_TRUE would
// need a function returning void.
Directory Mqueue() {
  Directory dir;
  int err = 0;
  EXPECT_TRUE(OpenDirectory("\\spool\\mqueue\\", dir, &err));
  return dir;
}

std::string Name(const Directory& dir) {
  std::vector<std::string> names;
  int err = 0;
  ListNames(dir, &names, &err);
  return SequenceFileName(names);
}

// Expects success, so tests of a refusal call ReadSequence themselves.
ShortText Read(const Directory& dir) {
  ShortText line;
  std::string problem;
  EXPECT_TRUE(ReadSequence(dir, Name(dir), &line, &problem)) << problem;
  return line;
}

}  // namespace

TEST_F(SequenceFileTest, ReadSequenceGivesTheFirstLineOrOne) {
  const Directory mqueue = Mqueue();
  EXPECT_EQ(Name(mqueue), "sequence.seq");
  EXPECT_EQ(Read(mqueue), ShortText("1"));  // no file
  site.Write("spool/mqueue/SEQUENCE.SEQ", CrLf({"7", "900"}));
  EXPECT_EQ(Name(mqueue), "SEQUENCE.SEQ");
  EXPECT_EQ(Read(mqueue), ShortText("7"));
  site.Write("spool/mqueue/SEQUENCE.SEQ", "  41 \r\n");
  EXPECT_EQ(Read(mqueue), ShortText("  41 "));  // untrimmed
  // The DOS end-of-file mark, Ctrl-Z, ends the line even without CR LF.
  site.Write("spool/mqueue/SEQUENCE.SEQ", "41\x1a");
  EXPECT_EQ(Read(mqueue), ShortText("41"));
  // An empty file is not a missing one: it gives "", which NextSequence turns into 1, where a
  // missing file's "1" becomes 2.
  site.Write("spool/mqueue/SEQUENCE.SEQ", "");
  EXPECT_EQ(Read(mqueue), ShortText(""));
}

// Whatever a member of the spool's group puts in the number file's place, no
// run follows it, waits on it or reads more than a number's worth.
TEST_F(SequenceFileTest, ALinkFifoOrLongFileInTheNumbersPlaceIsRefusedWithTheFix) {
  // A believable number as the link's target: if a link were followed, the read would succeed with
  // 4711.
  site.Write("private", "4711\r\n");
  const std::string path = site.Path("spool/mqueue/sequence.seq");
  struct Case { const char* what; const char* said; };
  for (const Case& c : {Case{"symlink", "symbolic link"}, {"zero", "symbolic link"}, {"fifo", "not a regular file"},
                        {"directory", "not a regular file"}, {"long", "longer than"}, {"hard link", "another name"}}) {
    // Clears the object of the case before; symlink, mkfifo and link fail when the name is taken.
    site.Remove("spool/mqueue/sequence.seq");
    const std::string what = c.what;
    if (what == "symlink") {
      ASSERT_EQ(symlink(site.Path("private").c_str(), path.c_str()), 0);
    }
    if (what == "zero") {
      // Endless input behind a link; the link itself is what must be reported.
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    }
    if (what == "fifo") {
      // A plain open for reading would wait here for a writer, so a mistake shows as a hanging
      // test.
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    if (what == "directory") site.MakeDir("spool/mqueue/sequence.seq");
    // 65 bytes, one more than the limit of 64.
    if (what == "long") site.Write("spool/mqueue/sequence.seq", std::string(kSequenceFileLimit + 1, '4'));
    if (what == "hard link") {
      // A hard link is a regular file, so neither its type nor a refusal to follow symbolic links
      // gives it away.
      ASSERT_EQ(link(site.Path("private").c_str(), path.c_str()), 0);
    }
    const Directory mqueue = Mqueue();
    // A preset value shows that a refusal leaves *first_line alone.
    ShortText line("untouched");
    std::string problem;
    EXPECT_FALSE(ReadSequence(mqueue, "sequence.seq", &line, &problem)) << what;
    EXPECT_EQ(line, ShortText("untouched")) << what;
    EXPECT_NE(problem.find(path + " "), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
    EXPECT_NE(problem.find("rm " + path), std::string::npos) << problem;
  }
}

TEST_F(SequenceFileTest, WriteSequenceReplacesTheFileWhole) {
  site.Write("spool/mqueue/sequence.seq", CrLf({"7", "900"}));
  const Directory mqueue = Mqueue();
  // The old content is 8 bytes and the new one 3, so a rewrite that did not cut the file would
  // leave part of the old lines behind.
  WriteSequence(mqueue, Name(mqueue), "8", reporter);
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "8\r\n");
  WriteSequence(mqueue, Name(mqueue), "12345678", reporter);
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "12345678\r\n");
  EXPECT_EQ(site.List("spool/mqueue"), std::vector<std::string>{"sequence.seq"});  // no temporary left
}

TEST_F(SequenceFileTest, WriteSequenceKeepsTheExistingNameAndCreatesAMissingFile) {
  const Directory mqueue = Mqueue();
  WriteSequence(mqueue, Name(mqueue), "2", reporter);
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "2\r\n");
  site.Remove("spool/mqueue/sequence.seq");
  site.Write("spool/mqueue/Sequence.SEQ", "5\r\n");
  WriteSequence(mqueue, Name(mqueue), "6", reporter);
  EXPECT_EQ(site.List("spool/mqueue"), std::vector<std::string>{"Sequence.SEQ"});
  EXPECT_EQ(site.Read("spool/mqueue/Sequence.SEQ"), "6\r\n");
}

TEST_F(SequenceFileTest, WriteSequenceIsSilentWhenTheFileCannotBeReplaced) {
  site.Write("spool/mqueue/sequence.seq", "5\r\n");
  // This takes write permission from the file, not from its directory. The store must fail without
  // a warning and leave the old number.
  chmod(site.Path("spool/mqueue/sequence.seq").c_str(), 0444);  // the read-only attribute
  const Directory mqueue = Mqueue();
  EXPECT_FALSE(WriteSequence(mqueue, Name(mqueue), "6", reporter));
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "5\r\n");
  EXPECT_EQ(reporter.warnings, std::vector<std::string>());
}

// The pair is queued by then: a number that cannot be written is a warning,
// said as it happens, and the run goes on.
TEST_F(SequenceFileTest, WriteSequenceWarnsWhenTheNumberCannotBeWritten) {
  const std::string temporary = TemporaryName("sequence.seq");
  // With no sequence.seq to rewrite in place, the store has to create its temporary, and a
  // directory of that name makes this fail with EEXIST, the "File exists" of the warning.
  site.MakeDir("spool/mqueue/" + temporary);  // the run's temporary name taken
  const Directory mqueue = Mqueue();
  EXPECT_FALSE(WriteSequence(mqueue, Name(mqueue), "6", reporter));
  EXPECT_FALSE(site.Exists("spool/mqueue/sequence.seq"));
  EXPECT_EQ(reporter.warnings,
            std::vector<std::string>{"tavorin: warning: the queue number was not stored: writing " +
                                     site.Path("spool/mqueue/" + temporary) + " failed: File exists"});
  EXPECT_EQ(reporter.console, std::vector<std::string>());
}
