#include "queue/queued_text.h"
#include "dos/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "os/directory.h"
#include "support/tool_runner.h"

namespace {

class QueuedTextTest : public SiteRootTest {
 protected:
  // The lines Lines hands out for a text of these bytes, and whether it ended cleanly.
  std::vector<std::string> LinesOf(const std::string& bytes, std::string* why) {
    site.Write("q/1.txt", bytes);
    Directory dir;
    int err = 0;
    EXPECT_TRUE(OpenDirectory("\\q\\", dir, &err)) << err;
    QueuedText text;
    struct stat st;
    EXPECT_TRUE(text.Open(dir, "1.txt", &st, &err)) << err;
    QueuedText::Lines lines(text);
    std::vector<std::string> got;
    for (std::string_view line; lines.Next(&line, why);) got.emplace_back(line);
    return got;
  }
};

}  // namespace

// The lines come out whole however the blocks fall: CR LF and LF ends, a last
// line without one, a line across the 64 KiB blocks, an empty line.
TEST_F(QueuedTextTest, LinesArePulledWholeAcrossBlocks) {
  const std::string across(70000, 'x');
  std::string why;
  EXPECT_EQ(LinesOf("a\r\nb\n\r\n" + across + "\r\nlast", &why),
            (std::vector<std::string>{"a", "b", "", across, "last"}));
  EXPECT_EQ(why, "");
  EXPECT_EQ(LinesOf("", &why), std::vector<std::string>{});
  EXPECT_EQ(why, "");
  // A line longer than a route takes is no line: reading stops and says why.
  const std::vector<std::string> got = LinesOf("ok\n" + std::string(QueuedText::kLineLimit + 1, 'y') + "\n", &why);
  EXPECT_EQ(got, std::vector<std::string>{"ok"});
  EXPECT_EQ(why, "a line longer than 1048576 bytes");
}
