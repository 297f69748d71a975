/*
 * Exercises the serial first as a pure calculation, then as files in a scratch spool. One table
 * feeds stored texts and fixed days to NextStoredSerial. The fixture tests call a TurnWork's draw
 * and store by hand, in the order a run does, against a clock fixed at 20 December 2026, so that
 * expected serials can be written as constants. They plant counters of various kinds, then look at
 * the verdict, the header, the stored file and the recorded warnings.
 */
#include "compose/checkgroups_serial.h"
#include "dos/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dos/clock.h"
#include "support/recording_reporter.h"
#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

class CheckgroupsSerialTest : public InProcessSiteTest {
 protected:
  void SetUp() override {
    InProcessSiteTest::SetUp();
    // AutoCheckgroupsSerial and draw each read the clock; a fixed source gives both the same day
    // whenever the tests run.
    SetClockSource(FixedClock);
  }
  static ClockReading FixedClock() { return ClockReading{2026, 12, 20, 0, 9, 0, 0, 0}; }
  Directory Mqueue() const {
    Directory dir;
    int err = 0;
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
    // returning Directory cannot do.
    EXPECT_TRUE(OpenDirectory("\\spool\\mqueue\\", dir, &err));
    return dir;
  }
  // The turn's work on a header composed with the provisional serial.
  Verdict Draw(const TurnWork& work, Lines& header) { return work.draw(Mqueue(), header); }
  RecordingReporter reporter;
};

// Only Subject and Control carry the serial, so comparing a whole header with a newly composed one
// also shows that the other lines were left alone.
Lines Composed(const std::string& serial) {
  return {"Path: guest", "Newsgroups: control", "Subject: checkgroups local #" + serial,
          "Control: checkgroups local #" + serial, "Distribution: local"};
}

}  // namespace

TEST(NextStoredSerial, CountsUpWithinADayAndRefusesWhatNoRunCouldHaveStored) {
  struct Case {
    const char* last;
    bool stored;
    ClockReading now;
    const char* serial;  // empty: refused
    bool spent;
  };
  // The second day is the year's last, so its tomorrow lies in another month and year.
  const ClockReading dec20{2026, 12, 20, 0, 9, 0, 0, 0}, dec31{2026, 12, 31, 3, 23, 59, 0, 0};
  const Case cases[] = {
      {"", false, dec20, "2026122001", false},
      {"2026121905", true, dec20, "2026122001", false},  // an earlier day's
      {"2026122001", true, dec20, "2026122002", false},
      {"2026122009", true, dec20, "2026122010", false},
      {"2026122098", true, dec20, "2026122099", false},
      {"2026122099", true, dec20, "", true},             // the day's 99 are spent
      {"2026122000", true, dec20, "2026122001", false},  // stored by an older run after a 99
      {"2026122105", true, dec20, "2026122106", false},  // tomorrow's: a clock set back a little
      {"2026122199", true, dec20, "", true},
      {"2027010103", true, dec31, "2027010104", false},  // tomorrow across the year's end
      {"2026122201", true, dec20, "", false},            // beyond tomorrow
      {"2099123199", true, dec20, "", false},
      {"", true, dec20, "", false},                      // an empty file
      {"abc", true, dec20, "", false},
      {"20261220", true, dec20, "", false},
      {"202612200101", true, dec20, "", false},
      {"2026133001", true, dec20, "", false},            // no such month
      {"2026023001", true, dec20, "", false},            // no such day
      {" 2026122001", true, dec20, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    const SerialDraw draw = NextStoredSerial(c.last, c.stored, c.now, "/q/checkgroups.seq");
    EXPECT_EQ(draw.serial, c.serial);
    EXPECT_EQ(draw.spent, c.spent);
    // An empty serial has two causes, and they must stay apart: a spent day sets `spent` with no
    // problem text, any other refusal sets the problem alone.
    const bool refused_as_planted = std::string(c.serial).empty() && !c.spent;
    EXPECT_EQ(!draw.problem.empty(), refused_as_planted) << draw.problem;
    if (refused_as_planted) {
      EXPECT_TRUE(draw.problem.starts_with("/q/checkgroups.seq holds ")) << draw.problem;
      EXPECT_NE(draw.problem.find("which no run of this spool could have stored"), std::string::npos);
      EXPECT_NE(draw.problem.find("rm /q/checkgroups.seq"), std::string::npos);
    }
  }
}

// Drawn in turn: the composed lines get the serial that the counter holds
// now, which is stored once the pair is queued, by whoever runs.
TEST_F(CheckgroupsSerialTest, TheSerialIsDrawnInTurnPutInTheHeaderAndStored) {
  const std::string provisional = AutoCheckgroupsSerial("\\spool");
  EXPECT_EQ(provisional, "2026122001");
  // Another run stored a list meanwhile.
  site.Write("spool/mqueue/checkgroups.seq", "2026122004\r\n");
  const TurnWork work = CheckgroupsSerialTurn(provisional, "tavorin", reporter);
  Lines header = Composed(provisional);
  ASSERT_TRUE(Draw(work, header).run());
  // The answer is 05, one above the stored 04, although the header was composed with 01: draw goes
  // by the file, not by the provisional number.
  EXPECT_EQ(header, Composed("2026122005"));
  work.store(Mqueue());
  EXPECT_EQ(site.Read("spool/mqueue/checkgroups.seq"), "2026122005\r\n");
  EXPECT_EQ(reporter.warnings, Lines{});

  // Made anew when missing, open to every class that may write the queue.
  site.Remove("spool/mqueue/checkgroups.seq");
  // In a sticky directory an ordinary user who owns neither the directory nor the file cannot
  // rename over or remove it, so group members share the counter only if they can write into it;
  // hence the 0664 expected below.
  chmod(site.Path("spool/mqueue").c_str(), 01770);
  const TurnWork first = CheckgroupsSerialTurn(provisional, "tavorin", reporter);
  header = Composed(provisional);
  ASSERT_TRUE(Draw(first, header).run());
  first.store(Mqueue());
  EXPECT_EQ(site.Read("spool/mqueue/checkgroups.seq"), "2026122001\r\n");
  struct stat st;
  ASSERT_EQ(stat(site.Path("spool/mqueue/checkgroups.seq").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(site.List("spool/mqueue"), Lines{"checkgroups.seq"});  // no temporary left
}

// Each round plants one kind of counter and expects one report, a header as composed and, for
// links, an untouched target.
TEST_F(CheckgroupsSerialTest, APlantedCounterOrASpentDayRefusesTheRunWithOneLine) {
  const std::string path = site.Path("spool/mqueue/checkgroups.seq");
  // Holds a good serial, so the two link cases are refused for being links and not for what they
  // contain.
  site.Write("private", "2026122001\r\n");
  struct Case {
    const char* what;
    VerdictKind kind;
    const char* said;
  };
  for (const Case& c : {Case{"symlink", VerdictKind::kFileFailure, " is a symbolic link"},
                        {"fifo", VerdictKind::kFileFailure, " is not a regular file"},
                        {"directory", VerdictKind::kFileFailure, " is not a regular file"},
                        {"long", VerdictKind::kFileFailure, " is longer than 64 bytes"},
                        {"hard link", VerdictKind::kFileFailure, " has another name (a hard link)"},
                        {"future", VerdictKind::kFileFailure, " holds 2099123199, a serial beyond tomorrow's date"},
                        {"spent", VerdictKind::kRefused, ""}}) {
    SCOPED_TRACE(c.what);
    site.Remove("spool/mqueue/checkgroups.seq");
    const std::string what = c.what;
    if (what == "symlink") {
      ASSERT_EQ(symlink(site.Path("private").c_str(), path.c_str()), 0);
    }
    if (what == "fifo") {
      // Opening a FIFO for reading normally waits for a writer, so a blocking open would hang the
      // test here.
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    }
    if (what == "directory") site.MakeDir("spool/mqueue/checkgroups.seq");
    // 12 bytes and 60 blanks make 72, above the limit of 64, although the first line alone is a
    // good serial.
    if (what == "long") site.Write("spool/mqueue/checkgroups.seq", "2026122001\r\n" + std::string(60, ' '));
    if (what == "hard link") {
      ASSERT_EQ(link(site.Path("private").c_str(), path.c_str()), 0);
    }
    // This count is 99 too, but the date is judged first, so the verdict is a file failure and not
    // a spent day.
    if (what == "future") site.Write("spool/mqueue/checkgroups.seq", "2099123199\r\n");
    if (what == "spent") site.Write("spool/mqueue/checkgroups.seq", "2026122099\r\n");
    const TurnWork work = CheckgroupsSerialTurn("2026122001", "tavorin", reporter);
    Lines header = Composed("2026122001");
    const Verdict v = Draw(work, header);
    EXPECT_EQ(v.kind, c.kind);
    ASSERT_EQ(v.reports.size(), 1u);
    if (what == "spent") {
      EXPECT_EQ(v.reports[0], "tavorin: --serial auto: 2026122099 in " + path +
                                  " was the day's last serial (nn = 99); nothing queued; send the list tomorrow, or "
                                  "give --serial a number above 2026122099");
    } else {
      EXPECT_TRUE(v.reports[0].starts_with("tavorin: " + path + c.said)) << v.reports[0];
      EXPECT_TRUE(v.reports[0].ends_with("; nothing queued")) << v.reports[0];
    }
    EXPECT_EQ(header, Composed("2026122001"));
  }
  EXPECT_EQ(site.Read("private"), "2026122001\r\n");
}

// The message is queued by then: a serial that cannot be stored is a
// warning, said as it happens, never the end of the run.
TEST_F(CheckgroupsSerialTest, ASerialThatCannotBeStoredIsAWarning) {
  const TurnWork work = CheckgroupsSerialTurn("2026122001", "tavorin", reporter);
  Lines header = Composed("2026122001");
  // One open directory serves both steps, because Mqueue() could not open it again once it has
  // been removed.
  const Directory mqueue = Mqueue();
  ASSERT_TRUE(work.draw(mqueue, header).run());
  site.Remove("spool/mqueue");  // gone under the run, for root too
  work.store(mqueue);
  ASSERT_EQ(reporter.warnings.size(), 1u);
  EXPECT_TRUE(reporter.warnings[0].starts_with("tavorin: warning: the checkgroups serial number 2026122001 was not "
                                               "stored: writing " + site.Path("spool/mqueue/checkgroups.seq.")))
      << reporter.warnings[0];
  // Creating a file in a removed directory fails with ENOENT, even through a descriptor that is
  // still open.
  EXPECT_TRUE(reporter.warnings[0].ends_with(" failed: No such file or directory")) << reporter.warnings[0];
  EXPECT_EQ(reporter.console, Lines{});
}
