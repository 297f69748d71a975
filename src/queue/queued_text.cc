/*
 * Reads one text through a descriptor that Open obtains and the destructor closes, so Open has to
 * succeed before a pass over the text starts. Open also keeps up to the first 64 KiB for head().
 * Every pass reads at an offset of its own, starting from 0, so passes share no position.
 * ForEachLine drives Lines, which buffers until an LF turns up, while ForEachLfBlock rewrites the
 * raw blocks that ForEachBlock delivers.
 */
#include "queue/queued_text.h"

#include <cstring>
#include <vector>

#include "os/directory.h"

namespace {

constexpr std::size_t kBlock = 64 * 1024;

}  // namespace

QueuedText::~QueuedText() {
  int err = 0;
  if (fd_ >= 0) CloseFile(fd_, &err);
}

bool QueuedText::Open(const Directory& dir, const std::string& name, struct stat* st, int* err) {
  fd_ = OpenRegularForReading(dir, name, st, err);
  if (fd_ < 0) return false;
  size_ = static_cast<std::uint64_t>(st->st_size);
  head_.resize(kHeadLimit);
  std::size_t have = 0;
  // A read may return fewer bytes than asked for, so this repeats until the head is full or a read
  // of 0 bytes marks the end of a shorter text.
  while (have < head_.size()) {
    std::size_t got = 0;
    if (!ReadSomeAt(fd_, have, head_.data() + have, head_.size() - have, &got, err)) return false;
    if (got == 0) break;
    have += got;
  }
  head_.resize(have);
  return true;
}

bool QueuedText::ForEachBlock(const std::function<bool(std::string_view)>& chunk, std::string* why) const {
  std::vector<char> buffer(kBlock);
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t got = 0;
    int err = 0;
    if (!ReadSomeAt(fd_, offset, buffer.data(), buffer.size(), &got, &err)) {
      *why = std::strerror(err);
      return false;
    }
    if (got == 0) return true;
    offset += got;
    if (!chunk(std::string_view(buffer.data(), got))) return false;
  }
}

bool QueuedText::Lines::Fill(std::string* why) {
  if (ended_) return false;
  // Moves the unread tail to the front, which invalidates the view handed out by the previous
  // Next.
  held_.erase(0, begin_);
  begin_ = 0;
  const std::size_t had = held_.size();
  held_.resize(had + kBlock);
  std::size_t got = 0;
  int err = 0;
  if (!ReadSomeAt(text_.fd_, offset_, held_.data() + had, kBlock, &got, &err)) {
    held_.resize(had);
    *why = std::strerror(err);
    return false;
  }
  held_.resize(had + got);
  offset_ += got;
  if (got == 0) ended_ = true;
  return got > 0;
}

bool QueuedText::Lines::Next(std::string_view* line, std::string* why) {
  why->clear();
  for (;;) {
    const std::size_t lf = held_.find('\n', begin_);
    // The CR counts towards the limit: 1048576 bytes before the LF pass, 1048577 do not.
    if (lf != std::string::npos && lf - begin_ > kLineLimit) {
      *why = "a line longer than " + std::to_string(kLineLimit) + " bytes";
      return false;
    }
    if (lf != std::string::npos) {
      *line = std::string_view(held_).substr(begin_, lf - begin_);
      begin_ = lf + 1;
      if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
      return true;
    }
    // Checked before more is read, so held_ never grows past kLineLimit plus one block while an LF
    // is missing.
    if (held_.size() - begin_ > kLineLimit) {
      *why = "a line longer than " + std::to_string(kLineLimit) + " bytes";
      return false;
    }
    if (!Fill(why)) {
      // An empty *why means the text ended rather than failed; bytes still held are then a final
      // line.
      if (!why->empty() || begin_ == held_.size()) return false;
      // The last line, without an LF.
      *line = std::string_view(held_).substr(begin_);
      begin_ = held_.size();
      if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
      return true;
    }
  }
}

bool QueuedText::ForEachLine(const std::function<bool(std::string_view line, std::string* why)>& line,
                             std::string* why) const {
  Lines lines(*this);
  std::string_view text;
  while (lines.Next(&text, why)) {
    if (!line(text, why)) return false;
  }
  // Next clears *why on each call, so it is empty here only after a clean end.
  return why->empty();
}

bool QueuedText::ForEachLfBlock(const std::function<bool(std::string_view block)>& block, std::string* why) const {
  bool held_cr = false;  // a CR at the end of the last block, which an LF may follow
  std::string out;
  out.reserve(kBlock + 1);
  const bool read = ForEachBlock(
      [&](std::string_view data) {
        out.clear();
        // With blocks "a\r" and "\nb" the held CR is dropped; with "a\r" and "b" it is put back
        // first, which is why out reserves one byte more than a block.
        if (held_cr && !data.starts_with('\n')) out += '\r';
        held_cr = false;
        for (std::size_t i = 0; i < data.size(); ++i) {
          const char c = data[i];
          if (c == '\r') {
            if (i + 1 == data.size()) {
              held_cr = true;
              continue;
            }
            if (data[i + 1] == '\n') continue;
          }
          out += c;
        }
        if (!block(out)) {
          *why = "the program's input could not be written";
          return false;
        }
        return true;
      },
      why);
  if (!read) return false;
  // A CR as the very last byte has no LF after it and goes out as a block of its own.
  if (held_cr && !block("\r")) {
    *why = "the program's input could not be written";
    return false;
  }
  return true;
}
