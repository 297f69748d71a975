#include "compose/cancel_check.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/text_helpers.h"
#include "platform/text_file.h"
#include "site/local_text.h"

namespace {

constexpr char kCancelNeedsFile[] = ": cancel \x82\xcc\x8f\xea\x8d\x87\x82\xcd\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x95K\x90{\x82\xc5\x82\xb7\x81" "D";  // : cancel の場合はファイルが必須です．
constexpr char kNotYourArticle[] = ": \x8bM\x95\xfb\x82\xaa\x8f\x91\x82\xa2\x82\xbd\x83j\x83\x85\x81[\x83X\x82\xb6\x82\xe1\x82\xc8\x82\xa2\x82\xe6\x81[\x82\xf1\x81" "D";  // : 貴方が書いたニュースじゃないよーん．
constexpr char kRequiredMissing[] = ": cancel \x82\xb7\x82\xe9\x82\xbd\x82\xdf\x82\xcc\x95K\x90{\x8d\x80\x96\xda\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81" "D";  // : cancel するための必須項目がありません．
constexpr char kNoNewsgroups[] = ": Newsgroups   \x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1.";  // : Newsgroups   がありません.
constexpr char kNoDistribution[] = ": Distribution \x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1.";  // : Distribution がありません.
constexpr char kNoMessageId[] = ": Message-Id   \x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1.";  // : Message-Id   がありません.
constexpr char kNoFrom[] = ": From         \x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1.";  // : From         がありません.

// From the first "<" through the first ">". A line without both has no
// bracketed ID: empty, so a cancel reports the ID missing and an ID list
// skips the line.
ShortText BracketedId(const ShortText& line) {
  std::size_t open = line.Pos('<');
  std::size_t close = line.Pos('>');
  if (open == 0 || close == 0 || close < open) return {};
  return line.Copy(static_cast<long>(open), static_cast<long>(close - open + 1));
}

// From the first space of the line to its end: the value keeps the space
// that follows the colon.
ShortText ValueAfterColon(const ShortText& line) {
  return line.Copy(static_cast<long>(line.Pos(' ')), ShortText::kCapacity);
}

}  // namespace

Verdict CheckCancelAuthor(RunState& run) {
  TextFile article;
  int err = 0;
  if (!OpenTextForReading(article, run.InputFileName.view(), &err)) {
    return Verdict::Refused({kCancelNeedsFile});
  }
  ReadAsLocalText(article);
  run.TargetNewsgroups.Clear();
  run.CancelMessageId.Clear();
  run.CancelDistribution.Clear();
  ShortText from;
  auto all_found = [&] {
    return !run.CancelMessageId.empty() && !run.TargetNewsgroups.empty() &&
           !run.CancelDistribution.empty() && !from.empty();
  };
  // The whole input counts, body included, and a later line replaces an
  // earlier value; reading stops once all four are known.
  while (!all_found() && !TextAtEnd(article)) {
    ShortText line = ReadTextLine(article);
    ShortText lower = LowerAscii(line);
    if (StartsWith(lower, "message-id: ")) run.CancelMessageId = BracketedId(line);
    if (StartsWith(lower, "newsgroups: ")) run.TargetNewsgroups = ValueAfterColon(line);
    if (StartsWith(lower, "distribution: ")) run.CancelDistribution = ValueAfterColon(line);
    if (StartsWith(lower, "from: ")) from = ValueAfterColon(line);
  }
  CloseAfterReading(article);

  if (!all_found()) {
    std::vector<std::string> lines = {kRequiredMissing};
    if (run.TargetNewsgroups.empty()) lines.push_back(kNoNewsgroups);
    if (run.CancelDistribution.empty()) lines.push_back(kNoDistribution);
    if (run.CancelMessageId.empty()) lines.push_back(kNoMessageId);
    if (from.empty()) lines.push_back(kNoFrom);
    return Verdict::Refused(std::move(lines));
  }
  // Byte for byte: the host name in other letter case is someone else's address.
  ShortText own = run.UserName + "@" + run.SiteFqdn;
  if (!(ExtractAddress(from) == own)) {
    return Verdict::Refused({kNotYourArticle});
  }
  return Verdict::Run();
}

ShortText ExtractMessageId(const ShortText& line) {
  ShortText lower = LowerAscii(line);
  bool id_line = StartsWith(lower, "nmessage-id: ") || StartsWith(lower, "message-id: ");
  bool list_line = line.At(1) == '<' && line.Pos('>') != 0;
  return id_line || list_line ? BracketedId(line) : ShortText();
}

ShortText ExtractAddress(const ShortText& text) {
  if (std::size_t open = text.Pos('<'); open != 0) {
    std::size_t close = text.Pos('>');
    if (close == 0 || close < open) return {};
    return text.Copy(static_cast<long>(open) + 1, static_cast<long>(close - open - 1));
  }
  auto is_any = [](unsigned char c, std::string_view set) { return set.find(static_cast<char>(c)) != set.npos; };
  std::size_t start = 0;
  while (start < text.size() && is_any(text[start], " (<")) ++start;
  std::size_t end = start;
  while (end < text.size() && !is_any(text[end], " (<)>")) ++end;
  return text.view().substr(start, end - start);
}
