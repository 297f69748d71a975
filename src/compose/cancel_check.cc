#include "compose/cancel_check.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii_case.h"
#include "base/newsgroup_name.h"
#include "base/text_helpers.h"
#include "compose/cancel_key.h"
#include "dos/text_reader.h"
#include "voice/end_mark_refusal.h"
#include "voice/file_helpers.h"
#include "voice/local_text.h"
#include "voice/program_name.h"
#include "voice/texts.h"

namespace {


constexpr char kLockNotOpened[] =
    ": its Cancel-Lock does not match the configured secret: servers that require it will not withdraw it";
constexpr char kNoLock[] =
    " has no Cancel-Lock: servers that require authentication, INN's default, will not withdraw it";

// From the first "<" through the first ">". A line without both has no
// bracketed ID: empty, so a cancel reports the ID missing and an ID list
// skips the line.
ShortText BracketedId(const ShortText& line) {
  std::size_t open = line.Pos('<');
  std::size_t close = line.Pos('>');
  if (open == 0 || close == 0 || close < open) return {};
  return line.Copy(static_cast<long>(open), static_cast<long>(close - open + 1));
}

// A physical header line, and a header with its folded lines joined, is
// read up to this many bytes; what lies beyond cannot make a cancel pass.
constexpr std::size_t kFieldLimit = 64 * 1024;

// The value of `field` when its name is `name` (any letter case) and the
// colon is followed by white space: from that white space to the end, each
// blank of it a space: the value begins with a space, which the Distribution
// line of the cancel carries after its own. With `blank_optional`, a value
// right after the colon counts too, as a reader takes it (the Newsgroups and
// Message-ID values lose their blanks anyway).
bool FieldValue(std::string_view field, std::string_view name, std::string& value, bool blank_optional = false) {
  if (field.size() < name.size() + 1 + (blank_optional ? 0 : 1) || field[name.size()] != ':' ||
      (!blank_optional && !IsBlank(field[name.size() + 1]))) {
    return false;
  }
  if (!StartsWithIgnoringAsciiCase(field, name)) return false;
  value.assign(field.substr(name.size() + 1));
  for (std::size_t i = 0; i < value.size() && IsBlank(value[i]); ++i) value[i] = ' ';
  return true;
}

// A From field: its name in any letter case, then the colon.
bool IsFromField(std::string_view field) {
  return StartsWithIgnoringAsciiCase(field, "from:");
}

// The header fields of the article, up to the first empty line, each with
// its folded lines joined (the line break removed, the blank kept).
template <typename Take>
void ReadHeaderFields(TextReader& article, Take take) {
  std::string field;
  bool in_field = false;
  while (!TextAtEnd(article)) {
    bool longer = false;
    std::string line = ReadLongTextLine(article, kFieldLimit, &longer);
    if (!line.empty() && IsBlank(line[0])) {
      if (in_field) field.append(line, 0, kFieldLimit - std::min(field.size(), kFieldLimit));
      continue;
    }
    if (in_field) take(field);
    in_field = !line.empty();
    if (!in_field) return;  // the end of the header block: the body is never read
    field = std::move(line);
  }
  if (in_field) take(field);
}

// The Newsgroups value as a header carries it: the groups and the commas
// between them, with no blank at either end or beside a comma (a folded value
// arrives joined, its blanks kept).
std::string GroupsWithoutBlanks(std::string_view value) {
  std::string groups;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!IsBlank(value[i])) {
      groups += value[i];
      continue;
    }
    std::size_t next = value.find_first_not_of(" \t", i);
    if (next == std::string_view::npos) break;  // blanks at the end
    if (!groups.empty() && groups.back() != ',' && value[next] != ',') groups += value.substr(i, next - i);
    i = next - 1;
  }
  return groups;
}

// The first byte of a value that would end or break the line it is copied
// into (a control character other than a tab, or DEL), or -1.
int FirstLineBreakingByte(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return b;
  }
  return -1;
}

std::string ControlByteRefusal(std::string_view header, int byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  return ": " + std::string(header) + kControlByteOpen + kDigits[byte >> 4] + kDigits[byte & 0xF] +
         kControlByteClose;
}

}  // namespace

namespace {

// What the cancel takes from the article's header: the first of each
// header, every From, every Cancel-Lock's elements.
struct CancelledHeader {
  std::string newsgroups, distribution, message_id, from;
  int from_lines = 0;
  std::vector<std::string> locks;  // the c-lock elements of every Cancel-Lock
  bool has_lock = false;
  std::string_view too_long;  // a value that the cancel message cannot carry whole
};

// Reads the article's header block (never its body).
Verdict ReadCancelledHeader(const RunState& run, Reporter& reporter, CancelledHeader& h) {
  TextReader article;
  int err = 0;
  if (!OpenTextForReading(article, run.InputFileName.view(), &err)) {
    Verdict refused = Verdict::Refused({kCancelNeedsFile});
    refused.reports.push_back(FileFailureReport(run.InputFileName.view(), err));
    return refused;
  }
  ReadAsLocalText(article, reporter);
  bool seen_newsgroups = false, seen_distribution = false, seen_message_id = false;
  std::string value;
  ReadHeaderFields(article, [&](const std::string& field) {
    if (!seen_message_id && FieldValue(field, "message-id", value, true)) {
      seen_message_id = true;
      h.message_id = BracketedId(ShortText::Truncating(value)).str();  // a longer one is taken whole below
      if (value.size() > ShortText::kCapacity) {
        std::size_t open = value.find('<');
        std::size_t close = value.find('>');
        h.message_id = open != std::string::npos && close != std::string::npos && open < close
                           ? value.substr(open, close - open + 1)
                           : std::string();
        if (h.message_id.size() > ShortText::kCapacity && h.too_long.empty()) h.too_long = "Message-ID";
      }
    } else if (!seen_newsgroups && FieldValue(field, "newsgroups", value, true)) {
      seen_newsgroups = true;
      h.newsgroups = value;
      if (h.newsgroups.size() > ShortText::kCapacity && h.too_long.empty()) h.too_long = "Newsgroups";
    } else if (!seen_distribution && FieldValue(field, "distribution", value)) {
      seen_distribution = true;
      h.distribution = value;
      if (h.distribution.size() > ShortText::kCapacity && h.too_long.empty()) h.too_long = "Distribution";
    } else if (FieldValue(field, "cancel-lock", value)) {
      for (std::string& lock : CancelLockElements(value)) {
        h.has_lock = true;
        h.locks.push_back(std::move(lock));
      }
    } else if (IsFromField(field)) {
      // Every From counts, with or without a blank after its colon: two
      // name two authors.
      if (++h.from_lines == 1) h.from = field.substr(5);
    }
  });
  const EndMarkRefusal end_mark = EndMarkRefusalOf(article);
  CloseAfterReading(article);
  if (end_mark) {
    Verdict refused = Verdict::Refused({end_mark.RefusalLine()});
    refused.reports.push_back(end_mark.Report(ProgramName().view()));
    return refused;
  }
  return Verdict::Run();
}

// The article must name what a cancel needs, be this operator's alone, and
// fit the cancel's lines.
Verdict RefuseIncompleteOrForeign(const CancelledHeader& h, const RunState& run) {
  if (h.newsgroups.empty() || h.distribution.empty() || h.message_id.empty() || h.from.empty()) {
    std::vector<std::string> lines = {kRequiredMissing};
    if (h.newsgroups.empty()) lines.push_back(kNoNewsgroups);
    if (h.distribution.empty()) lines.push_back(kNoDistribution);
    if (h.message_id.empty()) lines.push_back(kNoMessageId);
    if (h.from.empty()) lines.push_back(kNoFrom);
    return Verdict::Refused(std::move(lines));
  }
  if (h.from_lines > 1 || !IsOwnAddress(AuthorAddress(h.from), run.UserName.view(), run.SiteFqdn.view())) {
    return Verdict::Refused({kNotYourArticle});
  }
  if (!h.too_long.empty()) return Verdict::Refused({": " + std::string(h.too_long) + kHeaderTooLong});
  return Verdict::Run();
}

// What goes into the cancel's header comes from someone's file: nothing in
// it may end a line or add one, and the cancel names the article's groups and
// its ID as the command line names a group (a server refuses or misreads any
// other). `groups` gets the groups without blanks.
Verdict RefuseUncopyable(const CancelledHeader& h, std::string* groups) {
  for (const auto& [header, copied] :
       {std::pair<std::string_view, const std::string&>{"Newsgroups", h.newsgroups},
        {"Distribution", h.distribution},
        {"Message-ID", h.message_id}}) {
    if (const int byte = FirstLineBreakingByte(copied); byte >= 0) {
      return Verdict::Refused({ControlByteRefusal(header, byte)});
    }
  }
  *groups = GroupsWithoutBlanks(h.newsgroups);
  if (groups->find_first_not_of(',') == std::string::npos) {
    return Verdict::Refused({": the article's Newsgroups line names no group"});
  }
  for (std::size_t start = 0; start <= groups->size();) {
    std::size_t end = groups->find(',', start);
    if (end == std::string::npos) end = groups->size();
    const std::string_view group = std::string_view(*groups).substr(start, end - start);
    if (const std::string fault = NewsgroupNameFault(group); !fault.empty()) {
      return Verdict::Refused({": the article's Newsgroups: \"" + std::string(group) + "\" is not a newsgroup name (" +
                               fault + "; " + kNewsgroupNameRule + ")"});
    }
    start = end + 1;
  }
  if (const std::string fault = MessageIdFault(h.message_id); !fault.empty()) {
    return Verdict::Refused({": the article's Message-ID " + h.message_id + " is no message ID a server takes (" +
                             fault + ")"});
  }
  return Verdict::Run();
}

// A server that requires authentication withdraws the article only for a key
// that opens one of its locks: the secret decides before anything is queued.
Verdict CheckCancelKeys(const CancelledHeader& h, RunState& run, const SiteSettings& site, Reporter& reporter) {
  CancelKeySetup keys = CancelKeysFromSite(site, run.UserName.view(), h.message_id);
  if (!keys.refusal.empty()) return Verdict::NothingQueued({keys.refusal});
  if (keys.configured) {
    const std::string warning = ProgramName().str() + ": warning: the article " + h.message_id;
    if (!h.has_lock) {
      reporter.Warning(warning + kNoLock);
    } else if (!AnyKeyOpensALock(keys.keys, h.locks)) {
      if (!run.ForceCancel) return Verdict::Refused({": the article " + h.message_id + kLockNotOpened});
      reporter.Warning(warning + kLockNotOpened);
    }
  }
  run.CancelKeys = std::move(keys.keys);
  return Verdict::Run();
}

}  // namespace

Verdict CheckCancelAuthor(RunState& run, const SiteSettings& site, Reporter& reporter) {
  CancelledHeader h;
  if (Verdict v = ReadCancelledHeader(run, reporter, h); !v.run()) return v;
  run.TargetNewsgroups.Clear();
  run.CancelMessageId.Clear();
  run.CancelDistribution.Clear();
  if (Verdict v = RefuseIncompleteOrForeign(h, run); !v.run()) return v;
  std::string groups;
  if (Verdict v = RefuseUncopyable(h, &groups); !v.run()) return v;
  if (Verdict v = CheckCancelKeys(h, run, site, reporter); !v.run()) return v;
  // Each was refused above when longer than its line holds.
  run.TargetNewsgroups = ShortText::Truncating(groups);
  run.CancelDistribution = ShortText::Truncating(h.distribution);
  run.CancelMessageId = ShortText::Truncating(h.message_id);
  return Verdict::Run();
}

bool IsOwnAddress(std::string_view address, std::string_view user, std::string_view site) {
  if (address.size() != user.size() + 1 + site.size()) return false;
  if (address.substr(0, user.size()) != user || address[user.size()] != '@') return false;
  return EqualIgnoringAsciiCase(address.substr(user.size() + 1), site);
}

std::string MessageIdFault(std::string_view id) {
  if (id.size() < 2 || id.front() != '<' || id.back() != '>') return "it is not enclosed in \"<\" and \">\"";
  if (id.size() > kLongestMessageId) {
    return "it is " + std::to_string(id.size()) + " bytes long, at most " + std::to_string(kLongestMessageId);
  }
  const std::string_view core = id.substr(1, id.size() - 2);
  for (char c : core) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == '<' || c == '>') {
      static const char kDigits[] = "0123456789ABCDEF";
      return std::string("it holds the byte 0x") + kDigits[b >> 4] + kDigits[b & 0xF];
    }
  }
  const std::size_t at = core.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == core.size()) return "it has no \"@\" between two parts";
  return {};
}

ShortText ExtractMessageId(const ShortText& line) {
  ShortText lower = LowerAscii(line);
  bool id_line = StartsWith(lower, "nmessage-id: ") || StartsWith(lower, "message-id: ");
  bool list_line = line.At(1) == '<' && line.Pos('>') != 0;
  return id_line || list_line ? BracketedId(line) : ShortText();
}

std::string AuthorAddress(std::string_view value) {
  // What is left once comments and quoted strings are taken out, each as a space.
  std::string left;
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if ((depth > 0 || quoted) && c == '\\') {
      ++i;  // an escaped character, whatever it is
      continue;
    }
    if (quoted) {
      if (c == '"') quoted = false;
      continue;
    }
    if (c == '(') {
      if (depth++ == 0) left += ' ';
      continue;
    }
    if (depth > 0) {
      if (c == ')') --depth;
      continue;
    }
    if (c == '"') {
      quoted = true;
      left += ' ';
      continue;
    }
    if (c == ')') return {};
    left += c;
  }
  if (depth > 0 || quoted) return {};
  if (left.find_first_of(",;") != std::string::npos) return {};
  const std::size_t open = left.find('<');
  if (open != std::string::npos) {
    const std::size_t close = left.find('>', open);
    if (close == std::string::npos || left.find('<', open + 1) != std::string::npos ||
        left.find('>', close + 1) != std::string::npos || left.find('>') < open ||
        left.find_first_not_of(" \t", close + 1) != std::string::npos) {
      return {};
    }
    std::string inside = left.substr(open + 1, close - open - 1);
    const std::size_t a = inside.find_first_not_of(" \t");
    const std::size_t b = inside.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : inside.substr(a, b - a + 1);
  }
  if (left.find('>') != std::string::npos) return {};
  const std::size_t a = left.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const std::size_t b = left.find_last_not_of(" \t");
  std::string word = left.substr(a, b - a + 1);
  return word.find_first_of(" \t") == std::string::npos ? word : std::string();
}
