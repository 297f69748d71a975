#include "deliver/deliverer.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Numbers(const std::vector<QueuedPair>& pairs) {
  std::vector<std::string> out;
  for (const QueuedPair& p : pairs) out.push_back(p.wrk_name + "+" + (p.txt_name.empty() ? "-" : p.txt_name));
  return out;
}

}  // namespace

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

TEST(SendmailArgumentsTest, SenderAndRecipientCannotBeTakenForOptions) {
  EXPECT_EQ(SendmailArguments("/usr/sbin/sendmail", {"tavorin@gw.site.example", "rnews@peer.example"}),
            (std::vector<std::string>{"/usr/sbin/sendmail", "-oi", "-f", "tavorin@gw.site.example", "--",
                                      "rnews@peer.example"}));
}
