/*
 * Runs the serial functions against a test site with a fixed date, once through two store-and-read
 * rounds and once with nowhere to store.
 */
#include "compose/checkgroups_serial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/recording_reporter.h"
#include "support/tool_runner.h"

namespace {

using Lines = std::vector<std::string>;

class CheckgroupsSerialTest : public InProcessSiteTest {
 protected:
  void SetUp() override {
    // The base class sets up the site first; the clock is then fixed, so the expected date part is
    // 20261220 on any day.
    InProcessSiteTest::SetUp();
    SetClockSource(FixedClock);
  }
  static ClockReading FixedClock() { return ClockReading{2026, 12, 20, 0, 9, 0, 0, 0}; }
  RecordingReporter reporter;
};

}  // namespace

TEST_F(CheckgroupsSerialTest, EachStoredSerialIsTheLastAndTheNextIsAbove) {
  // Nothing is stored yet, so the count starts at 01.
  EXPECT_EQ(AutoCheckgroupsSerial("\\spool"), "2026122001");
  StoreCheckgroupsSerial("\\spool", "2026122001", "tavorin", reporter);
  EXPECT_EQ(site.Read("spool/mqueue/checkgroups.seq"), "2026122001\r\n");
  // The stored serial has the same date, so the count goes from 01 to 02.
  EXPECT_EQ(AutoCheckgroupsSerial("\\spool"), "2026122002");
  StoreCheckgroupsSerial("\\spool", "2026122002", "tavorin", reporter);
  EXPECT_EQ(site.Read("spool/mqueue/checkgroups.seq"), "2026122002\r\n");
  EXPECT_EQ(reporter.warnings, Lines{});
  EXPECT_EQ(reporter.console, Lines{});
}

// The message is queued by then: a serial that cannot be stored is a
// warning, said as it happens, never the end of the run.
TEST_F(CheckgroupsSerialTest, ASerialThatCannotBeStoredIsAWarning) {
  // Without the directory the store stops at its first step, so exactly one warning is expected,
  // with the host's path in it.
  site.Remove("spool/mqueue");
  StoreCheckgroupsSerial("\\spool", "2026122001", "tavorin", reporter);
  EXPECT_EQ(reporter.warnings,
            Lines{"tavorin: warning: the checkgroups serial number 2026122001 was not stored: opening " +
                  site.Path("spool/mqueue/") + " failed: No such file or directory"});
  EXPECT_EQ(reporter.console, Lines{});
}
