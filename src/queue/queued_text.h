// A queued text <n>.txt, the one reader of it: opened once (a regular file,
// never through a link), read in blocks from its descriptor and never held
// whole, so no reader's memory grows with the message. The queue writer's
// check of its own signature and its --dry-run preview pull its lines one at
// a time (Lines); tavorin-deliver takes its header from the first block, its
// lines for an NNTP route and its bytes with LF line ends for sendmail.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct Directory;

class QueuedText {
 public:
  // The first bytes of a text kept for its header (the mail header and the
  // article's, which the queue writer keeps far shorter).
  static constexpr std::size_t kHeadLimit = 64 * 1024;
  // The longest line an NNTP route takes from a text.
  static constexpr std::size_t kLineLimit = 1 << 20;

  QueuedText() = default;
  ~QueuedText();
  QueuedText(const QueuedText&) = delete;
  QueuedText& operator=(const QueuedText&) = delete;

  // False with *err: ENOENT, ELOOP (a link), EINVAL (not a regular file), ...
  bool Open(const Directory& dir, const std::string& name, struct stat* st, int* err);
  std::string_view head() const { return head_; }
  std::uint64_t size() const { return size_; }

  // The lines from the start, one at a time, for a reader that pulls them.
  class Lines {
   public:
    explicit Lines(const QueuedText& text) : text_(text) {}
    // The next line, without its LF and a CR before it (valid until the next
    // call); false at the end, or with *why when reading fails or a line is
    // longer than kLineLimit.
    bool Next(std::string_view* line, std::string* why);

   private:
    bool Fill(std::string* why);  // more bytes after those held; false at the end or with *why
    const QueuedText& text_;
    std::string held_;        // bytes read and not yet handed out, from begin_
    std::size_t begin_ = 0;
    std::uint64_t offset_ = 0;  // where in the file the next read starts
    bool ended_ = false;
  };

  // Each line from the start, without its LF and a CR before it; false with
  // *why when reading fails, a line is longer than kLineLimit, or `line`
  // returns false (then *why is left as `line` set it).
  bool ForEachLine(const std::function<bool(std::string_view line, std::string* why)>& line, std::string* why) const;
  // Every byte from the start in blocks, each CR LF turned into LF; false as above.
  bool ForEachLfBlock(const std::function<bool(std::string_view block)>& block, std::string* why) const;

 private:
  // Calls `chunk` with each block read from the start.
  bool ForEachBlock(const std::function<bool(std::string_view)>& chunk, std::string* why) const;

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string head_;
};
