#include "queue/sequence_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace {

using SequenceFileTest = InProcessSiteTest;

}  // namespace

TEST_F(SequenceFileTest, NextSequenceParsesSignedThirtyTwoBitNumbers) {
  struct Case { const char* text; const char* next; };
  for (const Case& c : {Case{"41", "42"}, {"  41", "42"}, {"+41", "42"}, {"0041", "42"},
                        {"0", "1"}, {"-0", "1"}, {"-5", "1"}, {"", "1"}, {"   ", "1"}, {"+", "1"},
                        {"abc", "1"}, {"41 ", "1"}, {"4 1", "1"}, {"\t41", "1"}, {"41x", "1"},
                        {"99999998", "99999999"}, {"99999999", "1"}, {"100000000", "1"},
                        {"2147483647", "1"}, {"2147483648", "1"}, {"-2147483648", "1"},
                        {"-2147483649", "1"}, {"99999999999999999999999", "1"}, {"1", "2"}}) {
    EXPECT_EQ(NextSequence(c.text), ShortText(c.next)) << '"' << c.text << '"';
  }
}

TEST_F(SequenceFileTest, ReadSequenceGivesTheFirstLineOrOne) {
  EXPECT_EQ(SequenceFilePath("\\spool"), ShortText("\\spool\\mqueue\\sequence.seq"));
  EXPECT_EQ(ReadSequence("\\spool"), ShortText("1"));  // no file
  site.Write("spool/mqueue/SEQUENCE.SEQ", CrLf({"7", "900"}));
  EXPECT_EQ(ReadSequence("\\spool"), ShortText("7"));
  site.Write("spool/mqueue/SEQUENCE.SEQ", "  41 \r\n");
  EXPECT_EQ(ReadSequence("\\spool"), ShortText("  41 "));  // untrimmed
  site.Write("spool/mqueue/SEQUENCE.SEQ", "");
  EXPECT_EQ(ReadSequence("\\spool"), ShortText(""));
  site.Remove("spool/mqueue");
  EXPECT_EQ(ReadSequence("\\spool"), ShortText("1"));
}

TEST_F(SequenceFileTest, WriteSequenceReplacesTheFileWhole) {
  site.Write("spool/mqueue/sequence.seq", CrLf({"7", "900"}));
  WriteSequence("\\spool", "8");
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "8\r\n");
  WriteSequence("\\spool", "12345678");
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "12345678\r\n");
  EXPECT_EQ(site.List("spool/mqueue"), std::vector<std::string>{"sequence.seq"});  // no temporary left
}

TEST_F(SequenceFileTest, WriteSequenceKeepsTheExistingNameAndCreatesAMissingFile) {
  WriteSequence("\\spool", "2");
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "2\r\n");
  site.Remove("spool/mqueue/sequence.seq");
  site.Write("spool/mqueue/Sequence.SEQ", "5\r\n");
  WriteSequence("\\spool", "6");
  EXPECT_EQ(site.List("spool/mqueue"), std::vector<std::string>{"Sequence.SEQ"});
  EXPECT_EQ(site.Read("spool/mqueue/Sequence.SEQ"), "6\r\n");
}

TEST_F(SequenceFileTest, WriteSequenceIsSilentWhenTheFileCannotBeCreated) {
  site.Write("spool/mqueue/sequence.seq", "5\r\n");
  chmod(site.Path("spool/mqueue/sequence.seq").c_str(), 0444);  // the read-only attribute
  WriteSequence("\\spool", "6");
  EXPECT_EQ(site.Read("spool/mqueue/sequence.seq"), "5\r\n");
  site.Remove("spool/mqueue");
  WriteSequence("\\spool", "6");
  EXPECT_FALSE(site.Exists("spool/mqueue"));
}
