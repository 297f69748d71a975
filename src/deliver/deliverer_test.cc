/*
 * Checks how queued files are paired and ordered, how sendmail's arguments are laid out, and where
 * a run's messages go. The first three tests call pure functions on literal names and addresses,
 * so they need no directory or mail transport. The last one builds a small spool under the
 * fixture's site and makes a dry run over it, with callbacks that collect each line for
 * comparison.
 */
#include "deliver/deliverer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tool_runner.h"

namespace {

// Flattens each pair to "wrk+txt", with "-" for a missing text, so one vector comparison checks
// order, spelling and pairing together.
std::vector<std::string> Numbers(const std::vector<QueuedPair>& pairs) {
  std::vector<std::string> out;
  for (const QueuedPair& p : pairs) out.push_back(p.wrk_name + "+" + (p.txt_name.empty() ? "-" : p.txt_name));
  return out;
}

}  // namespace

// Order goes by numeric value, so 9 comes before 10 and 0042 sorts as 42. Pairing goes by the
// digits as spelt: 42.txt is not the text of 0042.wrk. A .txt alone, such as 7.txt, yields no
// pair.
TEST(CompletePairsTest, EnvelopesInQueueNumberOrderWithTheirTexts) {
  std::vector<std::string> names = {"10.wrk", "10.txt", "9.txt",  "9.wrk",      "100.txt",  "100.wrk", "2.txt",
                                    "2.wrk",  "7.txt",  "7.tmp",  "seq12.tmp",  "sequence.seq", "deliver.lock",
                                    "held",   "x.wrk",  ".wrk",   "12.wrk.tmp", "8.WRK",    "8.Txt",   "0042.wrk",
                                    "42.txt", "3.wrk"};
  EXPECT_EQ(Numbers(CompletePairs(names)),
            (std::vector<std::string>{"2.wrk+2.txt", "3.wrk+-", "8.WRK+8.Txt", "9.wrk+9.txt", "10.wrk+10.txt",
                                      "0042.wrk+-", "100.wrk+100.txt"}));
}

TEST(CompletePairsTest, TheExactlySpeltTextWinsOverAnotherCase) {
  EXPECT_EQ(Numbers(CompletePairs({"5.TXT", "5.txt", "5.wrk"})), (std::vector<std::string>{"5.wrk+5.txt"}));
  EXPECT_EQ(Numbers(CompletePairs({"5.TXT", "5.wrk"})), (std::vector<std::string>{"5.wrk+5.TXT"}));
}

// The "--" must stand directly before the recipient, while the sender is protected by being the
// value of -f.
TEST(SendmailArgumentsTest, SenderAndRecipientCannotBeTakenForOptions) {
  EXPECT_EQ(SendmailArguments("/usr/sbin/sendmail", {"tavorin@gw.site.example", "rnews@peer.example"}),
            (std::vector<std::string>{"/usr/sbin/sendmail", "-oi", "-f", "tavorin@gw.site.example", "--",
                                      "rnews@peer.example"}));
}

// The deliverer prints nothing itself: its problems and the --dry-run listing
// go to the report its program gives it.
using DeliverQueuesTest = SiteRootTest;

TEST_F(DeliverQueuesTest, ProblemsAndListingsGoToTheReportGiven) {
  site.MakeDir("spool/mqueue");
  site.Write("spool/mqueue/1.txt", "To: rnews@peer.example\r\n\r\nbody\r\n");
  site.Write("spool/mqueue/1.wrk", "peer.example\r\n\r\n");  // no sender: held, never sent
  std::vector<std::string> problems, listings;
  DeliverOptions options;
  options.dry_run = true;
  options.report.problem = [&](const std::string& line) { problems.push_back(line); };
  options.report.listing = [&](const std::string& line) { listings.push_back(line); };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const DeliverySummary summary =
      DeliverQueues({{"\\spool\\mqueue\\", QueueKind::kMail, true}, {"\\spool\\none\\", QueueKind::kRelay, true}},
                    options);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(summary.trouble);
  // ASSERT rather than EXPECT, because the next line reads listings[0].
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_TRUE(listings[0].starts_with("would hold " + site.Path("spool/mqueue/1") + ": ")) << listings[0];
  // Comparing the whole vector also shows that the pair to be held counts as a listing in a dry
  // run and adds no problem line.
  EXPECT_EQ(problems, std::vector<std::string>{site.Path("spool/none/") +
                                              ": no such directory (is SpoolDir in NETWORK.DEF right?)"});
}
