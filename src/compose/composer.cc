#include "compose/composer.h"
#include "dos/dos_files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/article_size.h"
#include "base/control_bytes.h"
#include "base/header_line.h"
#include "compose/cancel_check.h"
#include "compose/cancel_key.h"
#include "compose/checkgroups_serial.h"
#include "compose/group_messages.h"
#include "compose/work_file.h"
#include "config/alias_file.h"
#include "jtext/header_encoder.h"
#include "jtext/header_folding.h"
#include "dos/dos_path.h"
#include "dos/io_failure.h"
#include "os/directory.h"
#include "dos/run_files.h"
#include "dos/text_copy.h"
#include "queue/envelope.h"
#include "queue/queue_writer.h"
#include "voice/end_mark_refusal.h"
#include "voice/env_directory.h"
#include "voice/file_helpers.h"
#include "voice/local_text.h"
#include "voice/substitution_warning.h"
#include "voice/texts.h"

namespace {

constexpr char kNoSenderLocalPart[] =
    " cannot be the local part of the queue's sender address: start the program by a name without blanks, "
    "\"@\", \"<\", \">\", quotes or a leading \"-\" or \".\"";

std::string Join(std::initializer_list<std::string_view> pieces) {
  std::string s;
  for (std::string_view p : pieces) s += p;
  return s;
}

bool AddressesOtherSite(const RunState& run) {
  return run.AnyGiven([](const CommandRow& r) { return r.names_site; });
}

// The form of the first row in ArticleForm's order among the commands given.
ArticleForm FormOf(const RunState& run) {
  ArticleForm form = ArticleForm::kCancelledArticle;
  for (const CommandRow& row : kCommands) {
    if (run.Has(row.command) && row.form < form) form = row.form;
  }
  return form;
}

bool WithdrawsArticle(const RunState& run) {
  return run.AnyGiven([](const CommandRow& r) { return r.reads_article; });
}

// The first component of the group; for a cancel, the article's distribution.
ShortText DistributionOf(const RunState& run) {
  std::size_t dot = run.TargetNewsgroups.Pos('.');
  ShortText d = dot ? run.TargetNewsgroups.Copy(1, static_cast<long>(dot) - 1) : run.TargetNewsgroups;
  if (WithdrawsArticle(run)) d = run.CancelDistribution;
  return d.empty() ? ShortText("local") : d;
}

// Where the Shift-JIS text of a comment must be quoted to stay one comment:
// every "\\" that is a character (a trail byte may be 0x5C), every ")" that
// closes nothing and every "(" that nothing closes. Parentheses that pair
// stay as they are, a comment inside the comment (RFC 5322), which readers
// show as written.
std::vector<std::size_t> CommentQuotes(std::string_view text) {
  std::vector<std::size_t> quotes, open;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      ++i;  // a two-byte character: its trail byte is text
    } else if (b == '\\') {
      quotes.push_back(i);
    } else if (b == '(') {
      open.push_back(i);
    } else if (b == ')') {
      if (open.empty()) {
        quotes.push_back(i);
      } else {
        open.pop_back();
      }
    }
  }
  quotes.insert(quotes.end(), open.begin(), open.end());
  std::sort(quotes.begin(), quotes.end());
  return quotes;
}

// "From: <user>@<site> (<full name>)". The full name is a comment, in which
// a "\\" and a parenthesis without its pair must be quoted by a "\\"
// (RFC 5322), or the line would not parse (an unbalanced or unclosed
// comment). A name that holds one has its words encoded here, piece by piece
// between them, so that no quoting backslash goes into an encoded-word; any
// other name is encoded with the line, as it always was.
std::string FromLine(std::string_view user, std::string_view site, std::string_view full_name,
                     JisSubstitutions& substitutes) {
  const std::vector<std::size_t> specials = CommentQuotes(full_name);
  if (specials.empty()) {
    return Join({"From: ", user, "@", site, " (", full_name, ")"});
  }
  std::string comment;
  std::size_t from = 0;
  for (std::size_t at : specials) {
    comment += EncodedHeaderText(full_name.substr(from, at - from), kMimeCharset, &substitutes);
    comment += '\\';
    comment += full_name[at];
    from = at + 1;
  }
  comment += EncodedHeaderText(full_name.substr(from), kMimeCharset, &substitutes);
  return Join({"From: ", user, "@", site, " (", comment, ")"});
}

// The codes of the operator's header text sent as 〓: the organisation's and
// the full name's, warned about once the header is taken.
struct HeaderSubstitutes {
  JisSubstitutions organization, full_name;
};

// The header lines, each whole; Organization and From folded when their
// encoded form is longer than a line.
std::vector<std::string> HeaderLines(const RunState& run, const ShortText& organization,
                                     HeaderSubstitutes& substitutes) {
  std::string_view user = run.UserName.view();
  std::string_view site = run.SiteFqdn.view();
  std::vector<std::string> lines;
  lines.push_back(Join({"Path: ", user}));
  std::string_view word = run.CommandWord.view();
  auto three = [&](std::string_view newsgroups, std::string_view argument) {
    std::string tail = argument.empty() ? std::string(word) : Join({word, " ", argument});
    lines.push_back(Join({"Newsgroups: ", newsgroups}));
    lines.push_back("Subject: " + tail);
    lines.push_back("Control: " + tail);
  };
  switch (FormOf(run)) {
    case ArticleForm::kGroup:
      three(Join({run.TargetNewsgroups.view(), ",control"}),
            run.Has(Command::kNewgroup) && run.Long.moderated ? Join({run.TargetNewsgroups.view(), " moderated"})
                                                              : run.TargetNewsgroups.view());
      break;
    case ArticleForm::kControl:
      three("control", run.Has(Command::kCheckgroups) ? CheckgroupsArguments(run.Long.scopes, run.Long.serial) : "");
      break;
    case ArticleForm::kControlWithGroups: three("control", run.AddmeGroups.view()); break;
    case ArticleForm::kCancelledArticle:
      three(Join({run.TargetNewsgroups.view(), ",control"}), run.CancelMessageId.view());
      break;
  }
  lines.push_back(Join({"Distribution: ", DistributionOf(run).view()}));
  for (std::string& line : EncodeHeaderLines(Join({"Organization: ", organization.view()}), kMimeCharset,
                                              ShortText::kCapacity, &substitutes.organization)) {
    lines.push_back(std::move(line));
  }
  for (std::string& line : EncodeHeaderLines(FromLine(user, site, run.FullName.view(), substitutes.full_name),
                                              kMimeCharset, ShortText::kCapacity, &substitutes.full_name)) {
    lines.push_back(std::move(line));
  }
  lines.push_back(Join({"Approved: ", user, "@", site}));
  lines.push_back(Join({"Sender: Tavorin@", site}));
  lines.push_back("MIME-Version: 1.0");
  // A checkgroups that says what it covers or which list it is says what
  // its body is too.
  const bool typed_list = run.Has(Command::kCheckgroups) && (!run.Long.scopes.empty() || !run.Long.serial.empty());
  lines.push_back(Join({"Content-Type: ", typed_list ? "application/news-checkgroups" : "text/plain", "; charset=",
                        kMimeCharset}));
  lines.push_back(Join({"Posting-Front-End: Tavorin version ", kVersionNumber}));
  if (WithdrawsArticle(run)) {
    for (std::string& line : CancelKeyHeaderLines(run.CancelKeys)) lines.push_back(std::move(line));
  }
  return lines;
}

// The name of the first header line longer than a queued line may be (255
// bytes before its "N"), or empty text.
std::string_view TooLongHeader(const std::vector<std::string>& lines) {
  std::string_view name;
  for (const std::string& line : lines) {
    if (line.empty() || (line[0] != ' ' && line[0] != '\t')) name = std::string_view(line).substr(0, line.find(':'));
    if (line.size() > ShortText::kCapacity) return name;
  }
  return {};
}

std::string Hex(int b) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {'0', 'x', kDigits[b >> 4], kDigits[b & 0xF]};
}

// The first byte of `line` that no article line may hold (a NUL, which
// servers refuse, a raw ESC, any control byte but the tab), or -1.
int StrayControlIn(std::string_view line) {
  const char* found = FindStrayControl(line.data(), line.data() + line.size());
  return found == line.data() + line.size() ? -1 : static_cast<unsigned char>(*found);
}

// A line the article cannot carry: where it is. Number 0: none.
struct LongLine {
  std::string file;
  std::int64_t number = 0;
  std::string fault;  // a line that is no line of a checkgroups list: why
  int control_byte = -1;  // else the line's control byte; else the line is too long
  std::string Refusal() const {
    if (control_byte >= 0) {
      return Join({": ", file, kLineNumber, std::to_string(number), kControlByteLine, Hex(control_byte), ")"});
    }
    if (!fault.empty()) return Join({": ", file, kLineNumber, std::to_string(number), kNotAGroupLine, fault, ")"});
    return Join({": ", file, kLineNumber, std::to_string(number), kLineTooLong});
  }
};

// The body as the work file takes it: every line written through it is
// counted, and each line whose source is known is noted where it came from,
// so that a warning about it names that place.
struct BodyWriter {
  TextWriter& work;
  std::int64_t& lines;  // the article's body lines
  BodySources& sources;

  void Line(std::string_view text) {
    WriteTextLine(work, text);
    ++lines;
  }
  void SourcedLine(std::string_view text, std::string_view source, std::int64_t source_line) {
    WriteTextLine(work, text);
    AddBodySource(sources, ++lines, 1, source, source_line);
  }
  // `count` lines a bulk copy wrote: the source's lines from its first on.
  void Copied(std::int64_t count, std::string_view source) {
    AddBodySource(sources, lines + 1, count, source, 1);
    lines += count;
  }
};

// Copies the body source; stops at a line longer than 255 bytes, which the
// article cannot carry whole, or holding a control byte other than the tab,
// which a server refuses or a reader's terminal acts on, and says where it is. False when the body
// file cannot be opened. The lines written are noted in `sources` from body
// line 1 on, and counted in `body_lines`; text after a Ctrl-Z is noted in
// `refusal`.
// A checkgroups list is held in memory (each group once) while it is copied:
// one that is larger than the site's article limit (`limit`, 0: none) even
// before it is converted stops there, `too_large` set.
bool CopyBody(BodyWriter& out, const RunState& run, LongLine& long_line, int& err, EndMarkRefusal& refusal,
              std::uint64_t limit, bool& too_large, CheckgroupsList& list, Reporter& reporter) {
  TextReader body;
  if (!OpenTextForReading(body, run.InputFileName.view(), &err)) return false;
  ReadAsLocalText(body, reporter);
  if (run.InputFileName.empty()) reporter.Say(run.ProgramName.str() + kEnterComment);
  long_line.file = run.InputFileName.empty() ? std::string(kStandardInput) : run.InputFileName.str();
  // Warnings are ASCII: the console is "standard input" there.
  const std::string_view source = run.InputFileName.empty() ? "standard input" : run.InputFileName.view();
  const bool ids = run.AnyGiven([](const CommandRow& r) { return r.body == BodyLines::kMessageIds; });
  const bool groups = run.Has(Command::kCheckgroups);
  if (!ids && !groups) {
    std::int64_t copied = 0;
    long_line.number = CopyTextLinesUpToLongLine(body, out.work, &copied, &long_line.control_byte);  // as it is
    out.Copied(copied, source);
  } else if (groups) {
    // A server reads each line as a group and its description: every line
    // as it is, up to the first that is none.
    struct ListCheck {
      CheckgroupsList& list;
      std::string& fault;
      std::uint64_t limit, bytes;
      bool& too_large;
    } list_check{list, long_line.fault, limit, 0, too_large};
    const LineCheck group_line{[](std::string_view line, void* context) {
                                 auto& check = *static_cast<ListCheck*>(context);
                                 check.bytes += StoredLineSize(line);
                                 if (check.limit != 0 && check.bytes > check.limit) {
                                   check.too_large = true;
                                   return false;
                                 }
                                 std::string found = check.list.NextLineFault(line);
                                 if (found.empty()) return true;
                                 check.fault = std::move(found);
                                 return false;
                               },
                               &list_check};
    std::int64_t copied = 0;
    long_line.number = CopyCheckedTextLines(body, out.work, group_line, &copied, &long_line.control_byte);
    out.Copied(copied, source);  // a group listed twice is looked for once the work file is closed
  } else {
    for (std::int64_t number = 1; !TextAtEnd(body); ++number) {
      bool longer = false;
      ShortText line = ReadTextLine(body, &longer);
      if (!longer) long_line.control_byte = StrayControlIn(line.view());
      if (longer || long_line.control_byte >= 0) {
        long_line.number = number;
        break;
      }
      if (ShortText id = ExtractMessageId(line); !id.empty()) out.SourcedLine(id.view(), source, number);
    }
  }
  refusal = EndMarkRefusalOf(body);
  CloseAfterReading(body);
  return true;
}

// The list's first group named twice, before the line the copy stopped at:
// the list keeps fingerprints only, and reads the work file again when two agree.
void FindRepeatedGroup(const Article& article, CheckgroupsList& list, LongLine& long_line) {
  TextReader again;
  bool opened = false;
  const CheckgroupsList::LinesAgain lines_again = [&](std::string& line) {
    int err = 0;
    if (!opened && !OpenTextForReading(again, article.work_dir, article.work_file_name, &err)) {
      FailIo(IoOperation::kRead, err, article.work_dir.PathOf(article.work_file_name));
    }
    opened = true;
    if (TextAtEnd(again)) {
      CloseAfterReading(again);  // asked again, it starts from the first line
      opened = false;
      return false;
    }
    bool longer = false;
    line = ReadLongTextLine(again, 64 * 1024, &longer);
    return true;
  };
  std::string repeated;
  int err = 0;
  const std::int64_t line = list.Repeated(long_line.number, lines_again, &repeated, &err);
  if (line < 0) {
    FailIo(list.ScratchReadFailed() ? IoOperation::kRead : IoOperation::kWrite, err,
           article.work_dir.PathOf("(the list's unnamed scratch file)"));
  }
  if (line != 0) {
    long_line.number = line;
    long_line.fault = std::move(repeated);
    long_line.control_byte = -1;
  }
  if (opened) CloseAfterReading(again);
}

// A file in HOME whose path is longer than a DOS path holds: refused, naming
// the variable, rather than read under a cut name.
Verdict HomeTooLong(std::string_view file, std::size_t length) {
  return Verdict::Refused({": HOME is too long for " + std::string(file) + ": its path would be " +
                           std::to_string(length) + " bytes, more than the 255 a path holds"});
}

// After the body so far, an empty line and SIGNATUR's lines (`path`); text
// after a Ctrl-Z is noted in `refusal`.
void WriteSignature(BodyWriter& out, const ShortText& path, LongLine& long_line, EndMarkRefusal& refusal,
                    Reporter& reporter) {
  TextReader signature;
  int err = 0;
  if (!OpenTextForReading(signature, path.view(), &err)) return;  // no signature, no message
  ReadAsLocalText(signature, reporter);
  long_line.file = path.str();
  out.Line("");
  for (std::int64_t number = 1; !TextAtEnd(signature); ++number) {
    bool longer = false;
    ShortText line = ReadTextLine(signature, &longer);
    if (!longer) long_line.control_byte = StrayControlIn(line.view());
    if (longer || long_line.control_byte >= 0) {
      long_line.number = number;
      break;
    }
    out.SourcedLine(line.view(), path.view(), number);
  }
  refusal = EndMarkRefusalOf(signature);
  CloseAfterReading(signature);
}

void Tell(const ReadingNotice& notice, Reporter& reporter) {
  if (!notice.console_line.empty()) reporter.Say(notice.console_line);
  if (!notice.error_line.empty()) reporter.Warning(notice.error_line);
}

// A Ctrl-Z with text after it in a file the article is made of: nothing is queued.
Verdict Refused(const EndMarkRefusal& refusal, const RunState& run) {
  Verdict refused = Verdict::Refused({refusal.RefusalLine()});
  refused.reports.push_back(refusal.Report(run.ProgramWholeName.view()));
  return refused;
}

// The host part of the resolved alias (after its first "@"), or the site
// itself; what the alias file's reading has to say is in `notice`.
ShortText Destination(const RunState& run, ReadingNotice& notice) {
  if (!AddressesOtherSite(run)) return run.SiteFqdn;
  ShortText resolved = ResolveAlias(run.TargetDomain, &notice);
  std::size_t at = resolved.Pos('@');
  return at ? resolved.Copy(static_cast<long>(at) + 1, ShortText::kCapacity) : resolved;
}

// The names the queue's addresses are made of, by the envelope's one rule
// (queue/envelope): what is queued must be what tavorin-deliver sends.
Verdict RefuseUnsendableNames(const RunState& run, const SiteSettings& site, const ShortText& destination) {
  switch (FirstUnsendableName(AddressesOtherSite(run), destination.view(), site.name.view(), site.news_user.view(),
                              run.ProgramWholeName.view(), LongestDomain(site.news_user.size()))) {
    case UnsendableName::kNone:
      return Verdict::Run();
    case UnsendableName::kDestination:
      return Verdict::Refused({Join({kDestinationOpen, destination.view(), kNotAHostName})});
    case UnsendableName::kSite:
      return Verdict::Refused({Join({": ", site.name.view(), kNotAHostName})});
    case UnsendableName::kProgram:
      // Whoever named the program (or a link to it) is told, not the site.
      return Verdict::Refused({Join({": the program's name ", run.ProgramWholeName.view(), kNoSenderLocalPart})});
  }
  return Verdict::Run();
}

}  // namespace

// What can be refused without the body is refused before the first prompt:
// the destination, the site's name and the program's, ORGAN and the header.
Verdict PrepareArticle(const RunState& run, const SiteSettings& site, Reporter& reporter, ComposedArticle& composed) {
  if (ShortText aliases; AddressesOtherSite(run)) {
    if (std::size_t length = 0; !EnvPath("HOME", "VELK.RC", &aliases, &length)) return HomeTooLong("VELK.RC", length);
  }
  QueueOrder& order = composed.order;
  ReadingNotice& notice = composed.destination_notice;
  order = QueueOrder{.relay = run.RelayQueue, .destination = Destination(run, notice),
                     .program = run.ProgramWholeName, .operator_name = run.UserName, .dry_run = run.Long.dry_run};
  // A run that goes on says what the alias file's reading found where the
  // destination is used, after "Send Procsess Now"; a refused one says it first.
  if (notice.refusal) {
    Tell(notice, reporter);
    return Refused(notice.refusal, run);
  }
  if (Verdict v = RefuseUnsendableNames(run, site, order.destination); !v.run()) {
    Tell(notice, reporter);
    return v;
  }

  // TMP is often writable by everyone: the work file is this run's own,
  // under a name nobody can take first, readable by the operator alone.
  // TMP is opened once (a link the operator made for it is followed then):
  // the work file is created, read and removed through that descriptor, so
  // TMP swapped meanwhile changes nothing.
  Article& article = composed.article;
  const ShortText dir = WorkFileDirectory();
  int err = 0;
  if (!OpenDirectoryFollowingLink(dir.view(), article.work_dir, &err)) {
    article.work_file_path = WorkFilePathTried(dir, run.ProgramName);
  } else {
    RemoveWorkFilesOfDeadRuns(article.work_dir, run.ProgramName);
  }
  std::string unowned;
  if (!article.work_dir.open() || !CreateWorkFile(composed.work, article.work_dir, dir, run.ProgramName,
                                                  article.work_file_path, article.work_file_name, &err, &unowned)) {
    Verdict nothing = Verdict::NothingQueued({Join({": ", article.work_file_path.view(), kCannotCreateText})});
    nothing.reports.push_back(unowned.empty() ? FileFailureReport(article.work_file_path.view(), err) : unowned);
    return nothing;
  }
  // The queue writer opens the file by its name in TMP: only this file will do.
  article.work_file = IdentityOfOpenText(composed.work);

  // Nothing is cut: a first line of ORGAN longer than a line, or a header line
  // longer than a queued line, is refused before anything is written. The
  // work file goes with the run's end, as on every other refusal.
  bool organization_longer = false;
  ReadingNotice organization_notice;
  const ShortText organization = ReadOrganization(site.lib_dir, &organization_longer, &organization_notice, reporter);
  Tell(organization_notice, reporter);
  if (organization_notice.refusal) return Refused(organization_notice.refusal, run);
  // Organization is a header line: a control byte would go into it raw.
  if (const int b = StrayControlIn(organization.view()); b >= 0 && !organization_longer) {
    LongLine organ{OrganizationPath(site.lib_dir).str(), 1};
    organ.control_byte = b;
    return Verdict::Refused({organ.Refusal()});
  }
  HeaderSubstitutes substitutes;
  article.header = HeaderLines(run, organization, substitutes);
  composed.organization_substitutes = substitutes.organization;
  composed.full_name_substitutes = substitutes.full_name;
  const std::string_view too_long = TooLongHeader(article.header);
  if (organization_longer || !too_long.empty()) {
    return Verdict::Refused({organization_longer ? LongLine{OrganizationPath(site.lib_dir).str(), 1}.Refusal()
                                                 : Join({": ", too_long, kHeaderTooLong})});
  }
  return Verdict::Run();
}

// The body source, the new group's description block, the cancel sentences
// and the signature, into the work file; each line counted and traced by the
// writer itself. A body that cannot be sent whole is refused.
Verdict WriteBody(const RunState& run, const SiteSettings& site, Reporter& reporter, ComposedArticle& composed) {
  TextWriter& work = composed.work;
  BodyWriter out{work, composed.article.body_lines, composed.article.sources};
  int err = 0;
  auto close_work = [&] {
    std::string work_host_path = work.host_path;
    if (!CloseText(work, &err)) FailIo(IoOperation::kWrite, err, work_host_path);
  };
  LongLine long_line;
  EndMarkRefusal refusal;
  bool too_large = false;
  CheckgroupsList list(run.Long.scopes, &composed.article.work_dir);  // a long list's runs beside the work file
  if (run.BodyFromFile &&
      !CopyBody(out, run, long_line, err, refusal, site.max_article_size, too_large, list, reporter)) {
    Verdict refused = Verdict::Refused({Join({": ", run.CommandWord.view(), kFileRequired})});
    refused.reports.push_back(FileFailureReport(run.InputFileName.view(), err));
    return refused;
  }
  if (refusal) {
    close_work();
    return Refused(refusal, run);
  }
  if (too_large) {
    close_work();
    return ArticleTooLarge(site.max_article_size);
  }
  if (run.Long.description_given && !long_line.number) {
    // The block a server takes the new group's description from, after the operator's own text.
    if (out.lines > 0) out.Line("");
    const std::vector<std::string> block =
        NewsgroupsFileLines(run.TargetNewsgroups.view(), run.Long.description, run.Long.moderated);
    for (std::size_t i = 0; i < block.size(); ++i) {
      // The last line carries the description the operator gave.
      if (i + 1 == block.size()) out.SourcedLine(block[i], "--description", 1);
      else out.Line(block[i]);
    }
  }
  if (WithdrawsArticle(run) && !long_line.number) {
    out.Line(kCancelSentence);
    out.Line(Join({kApologyOpen, run.ProgramName.view(), kApologyClose}));
    out.Line("");
  }
  if (!run.NoSignature && !long_line.number && !run.AnyGiven(BodyIsData)) {
    ShortText signature;  // an unset HOME: the current directory
    if (std::size_t length = 0; !EnvPath("HOME", "SIGNATUR", &signature, &length)) {
      close_work();
      return HomeTooLong("SIGNATUR", length);
    }
    WriteSignature(out, signature, long_line, refusal, reporter);
  }
  // The body as written here is never larger once converted and queued: a
  // body past the limit already is refused before the queue's turn is taken
  // (and before a signature is made over it).
  const std::uint64_t body_bytes = work.handed + work.held;
  close_work();
  if (run.BodyFromFile && run.Has(Command::kCheckgroups)) {
    // A group listed twice before the line the copy stopped at comes first.
    FindRepeatedGroup(composed.article, list, long_line);
  }
  if (refusal) return Refused(refusal, run);
  if (site.max_article_size != 0 && body_bytes > site.max_article_size && !long_line.number) {
    return ArticleTooLarge(site.max_article_size);
  }
  // Half an article is no article: nothing is queued, and the work file
  // goes with the run's end.
  if (long_line.number) return Verdict::Refused({long_line.Refusal()});
  return Verdict::Run();
}

Verdict QueueComposed(const RunState& run, const SiteSettings& site, Reporter& reporter, ComposedArticle& composed) {
  reporter.Say(run.ProgramName.str() + ": Tavorin(" + run.CommandWord.str() + ") Send Procsess Now");
  Tell(composed.destination_notice, reporter);
  // The header goes out: what it could not carry is said here, where its
  // source is still known; the queue writer says it for the lines it converts.
  WarnSubstitutions(OrganizationPath(site.lib_dir).view(), 1, composed.organization_substitutes, reporter);
  WarnSubstitutions("FULLNAME", 1, composed.full_name_substitutes, reporter);
  if (run.Long.serial_auto) {
    composed.order.in_turn = CheckgroupsSerialTurn(run.Long.serial, run.ProgramWholeName, reporter);
  }
  Verdict queued = QueueArticle(composed.article, composed.order, site, reporter);
  queued.names_program_whole = true;
  return queued;
}

// Once the pair is queued the run has succeeded: a work file that cannot be
// deleted is said, not turned into a failure that a retry would repeat.
void RemoveWorkFile(const RunState& run, ComposedArticle& composed, Reporter& reporter) {
  Article& article = composed.article;
  if (!article.work_dir.open() || article.work_file_name.empty()) return;
  if (int err = 0; !RemoveName(article.work_dir, article.work_file_name, &err)) {
    reporter.Warning(run.ProgramWholeName.str() + ": warning: the work file " + HostPath(article.work_file_path.view()) +
                     " could not be deleted: " + std::strerror(err));
  }
  KeepWhenRunEnds(article.work_dir, article.work_file_name);
}
