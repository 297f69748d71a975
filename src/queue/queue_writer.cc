#include "queue/queue_writer.h"

#include <cerrno>
#include <sys/stat.h>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/article_size.h"
#include "base/base64.h"
#include "base/header_line.h"
#include "base/text_helpers.h"
#include "dos/dos_path.h"
#include "dos/io_failure.h"
#include "os/openpgp_signer.h"
#include "os/directory.h"
#include "dos/random.h"
#include "dos/run_files.h"
#include "os/system_log.h"
#include "dos/text_reader.h"
#include "dos/text_writer.h"
#include "jtext/jis_decoding.h"
#include "queue/article_signature.h"
#include "queue/jis_writer.h"
#include "queue/envelope.h"
#include "queue/leftovers.h"
#include "queue/queue_names.h"
#include "queue/queue_turn.h"
#include "queue/queued_text.h"
#include "queue/sequence_file.h"
#include "queue/stamps.h"
#include "voice/file_helpers.h"
#include "voice/program_name.h"
#include "voice/substitution_warning.h"
#include "voice/texts.h"

namespace {

// The version field of X-PGP-Sig: the program that made the signature.
constexpr char kSignatureVersion[] = "GnuPG";

// "<path><ending>" for the console and the system's reason for standard error.
Verdict FileFailure(const ShortText& path, const char* ending, int err) {
  return Verdict::FileFailure(": " + path.str() + ending, FileFailureReport(path.view(), err));
}

// The work file lies in TMP, which other users may be able to write: a file
// put in its place is not this run's article.
Verdict OpenWorkFile(TextReader& work, const Article& article) {
  int err = 0;
  // A byte-order mark at its start is the operator's text, not a mark to
  // skip; a link or FIFO in its place is refused without waiting.
  if (!OpenTextForReading(work, article.work_dir, article.work_file_name, &err)) {
    return FileFailure(article.work_file_path, kCannotOpenText, err);
  }
  if (!article.work_file.known || IdentityOfOpenText(work) == article.work_file) return Verdict::Run();
  CloseText(work, &err);
  return Verdict::FileFailure(": " + article.work_file_path.str() + kCannotOpenText,
                              FileFailureReport(article.work_file_path.view(), "not the work file this run wrote (replaced meanwhile)"));
}

// A file made that the run could not make its own (see RunFile): removed again, and the run refused.
Verdict Unowned(TextWriter& file, const Directory& dir, const std::string& name, const ShortText& path,
                const std::string& why) {
  file = TextWriter();
  RemoveNameQuietly(dir, name);
  return Verdict::FileFailure(": " + path.str() + kCannotCreateText, why);
}

Verdict CloseWorkFile(TextReader& work, const Article& article) {
  int err = 0;
  if (!CloseText(work, &err)) return FileFailure(article.work_file_path, kCannotCloseText, err);
  return Verdict::Run();
}

// What the queue writer adds to the composer's header. The Date and
// Message-Id lines are made once, before anything is written, so that a
// signature covers the lines that are queued.
struct ArticleAdditions {
  ShortText date, message_id;
  ShortText injection_date;                     // a signed article's: when it was queued, signed with it
  std::vector<std::string> signature_lines;     // X-PGP-Sig, when the article is signed
  bool rsa_key = false;                         // the signing key is RSA
  bool signing = false;                         // header lines without a value are left out
  const std::vector<std::string>* header = nullptr;  // the composer's lines as drawn in turn; null: the article's
};

// A line of the article's header: a composed one, queued as "N" and the line
// converted whole to ISO-2022-JP, or an added one, "N" and the line,
// converted too (names and stamps may hold any byte).
struct ArticleLine {
  ShortText text;
  bool composed = false;
};

std::string AsQueued(const ArticleLine& line, JisSubstitutions* substituted = nullptr) {
  return WholeJisLine(line.composed ? "N" : "", line.text, substituted);
}

// Where a body line came from, for its warning; "article body" where no span says.
void WarnAboutBodyLine(const BodySources& sources, std::int64_t body_line, const JisSubstitutions& substituted,
                       Reporter& reporter) {
  for (const BodyLineSource& span : sources) {
    if (body_line >= span.first_body_line && body_line < span.first_body_line + span.count) {
      WarnSubstitutions(span.source, span.first_source_line + (body_line - span.first_body_line), substituted,
                        reporter);
      return;
    }
  }
  WarnSubstitutions("article body", body_line, substituted, reporter);
}

// The article's header lines: the composer's, then Date, Message-Id, Lines
// and the signature's lines, then the empty line that ends them.
std::vector<ArticleLine> ArticleHeaderLines(const Article& article, const ArticleAdditions& added) {
  std::vector<ArticleLine> lines;
  for (const std::string& line : added.header != nullptr ? *added.header : article.header) {
    if (added.signing && IsEmptyHeaderLine(line)) continue;
    lines.push_back({ShortText::Truncating(line), true});  // the composer refused a longer one
  }
  auto add = [&](const ShortText& text) { lines.push_back({text, false}); };
  add(HeaderLine({"N", added.date.view()}));
  if (!added.injection_date.empty()) add(HeaderLine({"N", added.injection_date.view()}));
  add(HeaderLine({"N", added.message_id.view()}));
  add(HeaderLine({"NLines: ", std::to_string(article.body_lines)}));
  for (const std::string& s : added.signature_lines) add(HeaderLine({"N", s}));
  lines.push_back({ShortText(), true});
  return lines;
}

}  // namespace

Verdict ArticleTooLarge(std::uint64_t limit) {
  return Verdict::Refused({": the article is larger than the site's limit of " + std::to_string(limit) +
                           " bytes as a news server stores it (INN's maxartsize; define tavorin.MaxArticleSize "
                           "<bytes> in NETWORK.DEF for another); nothing is queued"});
}

namespace {

// Writes the article: its header, then the body streamed from `work` (open
// at its start; closed here). Each character sent as 〓 is warned about
// through `reporter` (unless `warn` is false: the text is being written again), a header line
// under "article header" and its number there, a body line where the
// article's sources trace it. The article's bytes as a server stores them
// are counted while it is written: past `limit` (0: none) the writing stops
// and the article is refused.
Verdict CopyArticle(TextWriter& txt, TextReader& work, const Article& article, const ArticleAdditions& added,
                    bool warn, std::uint64_t limit, Reporter& reporter) {
  JisSubstitutions substituted;
  std::int64_t header_line = 0;
  std::uint64_t stored = kStoredArticleEnd;
  for (const ArticleLine& line : ArticleHeaderLines(article, added)) {
    ++header_line;
    substituted.codes.clear();
    const std::string queued = AsQueued(line, &substituted);
    stored += StoredLineSize(std::string_view(queued).substr(1));  // its "N" is the mail's
    WriteTextLine(txt, queued);
    if (warn && !substituted.codes.empty()) WarnSubstitutions("article header", header_line, substituted, reporter);
  }
  // The body: every line as "N" and the line, converted whole.
  std::int64_t body_line = 0;
  ShortText spare;
  while (!TextAtEnd(work) && (limit == 0 || stored <= limit)) {
    ++body_line;
    substituted.codes.clear();
    const std::string_view line = ReadTextLineInPlace(work, spare);
    // A dot first is one in ISO-2022-JP too; the prefix is the mail's.
    stored += WriteWholeJisLine(txt, "N", line, &substituted) - 1 + 2 + (!line.empty() && line[0] == '.' ? 1 : 0);
    if (warn && !substituted.codes.empty()) WarnAboutBodyLine(article.sources, body_line, substituted, reporter);
  }
  if (Verdict closed = CloseWorkFile(work, article); !closed.run()) return closed;
  if (limit != 0 && stored > limit) return ArticleTooLarge(limit);
  return Verdict::Run();
}

// One pass over the body in `work` (open at its start; closed here): the
// article as it will be queued, its N prefixes dropped, streamed into the
// signature. On success the X-PGP-Sig lines are in added.signature_lines;
// otherwise the verdict says why.
Verdict SignArticle(const ShortText& signer, TextReader& work, const Article& article, ArticleAdditions& added) {
  std::vector<std::string> header;
  for (const ArticleLine& line : ArticleHeaderLines(article, added)) {
    std::string queued = AsQueued(line);
    if (queued.size() > 1) header.push_back(queued.substr(1));
  }
  const std::string list = SignedHeaderList(header);
  ShortText spare;
  const SignedTextSource source = SignedTextStream(SignedHeaderText(header, list), [&](std::string& line) {
    if (TextAtEnd(work)) return false;
    line = WholeJisLine("", ReadTextLineInPlace(work, spare));
    return true;
  });
  DetachedSignature signature = SignDetached(signer.view(), source);
  if (Verdict closed = CloseWorkFile(work, article); !closed.run()) return closed;
  if (!signature.made) return Verdict::NothingQueued({kCannotSignText + signature.cause});
  added.signature_lines = XPgpSigLines(kSignatureVersion, list, signature.bytes);
  added.rsa_key = signature.rsa_key;
  return Verdict::Run();
}

// A queue file written in full whose sync waits: the text's until its
// envelope is written too, so that both are put on disk together and the
// disk is waited for once (the second sync finds its bytes written with the
// first's). Closed unsynced when it goes.
class UnsyncedFile {
 public:
  UnsyncedFile() = default;
  ~UnsyncedFile() { Close(); }
  UnsyncedFile(const UnsyncedFile&) = delete;
  UnsyncedFile& operator=(const UnsyncedFile&) = delete;
  // Where CloseTextUnsynced puts the descriptor (one held before is closed).
  int* receive() {
    Close();
    return &fd_;
  }
  // Nothing held (a file synced when it was closed): true.
  bool SyncAndClose(int* err) {
    if (fd_ < 0) return true;
    const bool synced = SyncFile(fd_, err);
    const int fd = std::exchange(fd_, -1);
    return CloseFile(fd, err) && synced;
  }
  void Close() {
    int ignored = 0;
    if (fd_ >= 0) CloseFile(std::exchange(fd_, -1), &ignored);
  }

 private:
  int fd_ = -1;
};

// The envelope appears complete or not at all, and only beside a complete
// text: it is written under this run's temporary name and put on disk with
// the text (`text_file`, linked as <n>.txt but not yet synced), then linked
// to its final name, which it never replaces.
// The text stays at the run's end only beside this envelope: beside one that
// someone else put there first, it is removed.
Verdict WriteEnvelope(bool relay, const Directory& dir, const ShortText& queue_dir, const std::string& number,
                      const ShortText& sender, const ShortText& recipient, const ShortText& target, RunFile& text,
                      UnsyncedFile& text_file) {
  const std::string wrk_name = QueueFileName(number, kEnvelopeExtension);
  const std::string txt_name = QueueFileName(number, kTextExtension);
  const std::string temporary_name = TemporaryName(wrk_name);
  const ShortText wrk_path = queue_dir + ShortText::Truncating(wrk_name);
  TextWriter wrk;
  RunFile temporary;
  int err = 0;
  {
    SignalsDeferred deferred;  // created and registered as one step
    if (!CreateTextForWriting(wrk, dir, temporary_name,
                              {.exclusive = true, .durable = true, .temporary = true,
                               .shared_read_only = true},
                              &err)) {
      return FileFailure(wrk_path, kCannotCreateText, err);
    }
    if (std::string why; !temporary.Own(dir, temporary_name, &why)) {
      return Unowned(wrk, dir, temporary_name, wrk_path, why);
    }
    text.KeepIfBeside(wrk_name, temporary_name);
  }
  for (const std::string& line :
       EnvelopeLines(relay ? QueueKind::kRelay : QueueKind::kMail, target.view(), sender.view(), recipient.view())) {
    WriteTextLine(wrk, line);
  }
  UnsyncedFile envelope;
  if (!CloseTextUnsynced(wrk, envelope.receive(), &err)) return FileFailure(wrk_path, kCannotCloseText, err);
  // Until now a crash left at most <n>.txt beside its temporary, without an
  // envelope: a dead run's, which the next run clears (queue/leftovers.h),
  // whatever of the text reached the disk. Both files are on disk before the
  // envelope has its name.
  if (!text_file.SyncAndClose(&err)) {
    return FileFailure(queue_dir + ShortText::Truncating(txt_name), kCannotCloseText, err);
  }
  if (!envelope.SyncAndClose(&err)) return FileFailure(wrk_path, kCannotCloseText, err);
  // The number taken under our text: the run's end removes the text, so that
  // nobody else's envelope sends it; a file put in its place is not ours.
  if (!LinkWithoutReplacing(dir, temporary_name, wrk_name, &err)) return FileFailure(wrk_path, kCannotCreateText, err);
  MarkRunQueued();
  temporary.Remove();
  return Verdict::Run();
}

// One line in the system log for each message queued: where, its Message-Id and
// command, sender and recipient.
void LogQueued(const std::string& where, const std::string& id_line, const Article& article,
               const std::string& sender, const std::string& recipient) {
  const std::size_t open = id_line.find('<');
  std::string command = "-";
  for (const std::string& line : article.header) {
    if (line.starts_with("Control: ")) command = line.substr(9, line.find(' ', 9) - 9);
  }
  LogToSystem("tavorin", "queued " + where + " " + (open == std::string::npos ? "-" : id_line.substr(open)) + " " +
                             command + " from " + sender + " to " + recipient);
}

// Checks the signature of the text written as `name` in `dir` as a server does:
// the article as it arrives (mail header and N prefixes gone), the signed
// text rebuilt from its X-PGP-Sig list, the signature taken from that header.
Verdict CheckOwnSignature(const Directory& dir, const std::string& name) {
  QueuedText queued;
  struct stat st;
  int err = 0;
  if (!queued.Open(dir, name, &st, &err)) FailIo(IoOperation::kRead, err, dir.PathOf(name));
  QueuedText::Lines text(queued);
  std::string why;
  // Each line of the article as the server reads it: its N gone; false after the last.
  auto next_line = [&](std::string& line) {
    std::string_view read;
    if (!text.Next(&read, &why)) return false;
    if (!read.empty()) read.remove_prefix(1);
    line.assign(read);
    return true;
  };
  // The mail header, then the article's header up to its empty line.
  for (std::string_view line; text.Next(&line, &why) && !line.empty();) {
  }
  std::vector<std::string> header;
  for (std::string line; next_line(line) && !line.empty();) header.push_back(std::move(line));
  std::string list, radix;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (!header[i].starts_with("X-PGP-Sig: ")) continue;
    const std::size_t space = header[i].find(' ', 11);
    if (space != std::string::npos) list = header[i].substr(space + 1);
    for (std::size_t k = i + 1; k < header.size() && header[k].starts_with("\t") && header[k][1] != '='; ++k) {
      radix += header[k].substr(1);
    }
    break;
  }
  std::string signature;
  if (list.empty() || !DecodeBase64(radix, signature)) {
    return Verdict::NothingQueued({std::string(kCannotSignText) + "the queued article carries no readable X-PGP-Sig"});
  }
  // The signed text, its body streamed from the file while it is checked.
  const SignedTextSource source = SignedTextStream(SignedHeaderText(header, list), next_line);
  const SignatureCheck check = VerifyDetached(source, signature);
  if (!why.empty()) FailIo(IoOperation::kRead, EIO, dir.PathOf(name) + ": " + why);
  if (!check.good) {
    return Verdict::NothingQueued(
        {std::string(kCannotSignText) + check.cause + " (checked as a news server checks it); nothing is queued"});
  }
  return Verdict::Run();
}

// What a real run would queue: the envelope, then the article as a reader
// sees it (the N prefixes gone, its header's encoded-words and its lines
// read back from ISO-2022-JP), in the terminal's encoding.
void ShowPreview(const Directory& dir, const std::string& name, bool relay, const ShortText& queued_name,
                 const ShortText& sender, const ShortText& recipient, const ShortText& target, Reporter& reporter) {
  const std::string program = ProgramName().str();
  reporter.Say(program + ": --dry-run: nothing is queued; this run would queue " + queued_name.str() +
               ".txt and .wrk (" + HostPath((queued_name + ".txt").view()) + " and .wrk)");
  reporter.Say(program + ": envelope:");
  if (relay) {
    reporter.Show(HeaderLine({"From: ", sender.view()}).view());
    reporter.Show(HeaderLine({"To: ", recipient.view()}).view());
  } else {
    reporter.Show(target.view());
    reporter.Show(sender.view());
    reporter.Show(recipient.view());
  }
  reporter.Say(program + ": article:");
  QueuedText queued;
  struct stat st;
  int err = 0;
  if (!queued.Open(dir, name, &st, &err)) FailIo(IoOperation::kRead, err, dir.PathOf(name));
  QueuedText::Lines text(queued);
  std::string why;
  bool mail_header = true, article_header = true;
  for (std::string_view line; text.Next(&line, &why);) {
    if (mail_header) {
      mail_header = !line.empty();
      continue;
    }
    const std::string_view article_line = line.empty() ? std::string_view() : line.substr(1);
    if (article_header && article_line.empty()) article_header = false;
    reporter.Show(article_header ? DecodeHeaderText(article_line) : JisToSjis(article_line));
  }
  if (!why.empty()) FailIo(IoOperation::kRead, EIO, dir.PathOf(name) + ": " + why);
}

void Warn(Reporter& reporter, const ShortText& program, const std::string& what, int err,
          const std::string& host_path) {
  reporter.Warning(program.str() + ": warning: " + what + " " + host_path + ": " + std::strerror(err));
}

}  // namespace

void AddBodySource(BodySources& sources, std::int64_t first_body_line, std::int64_t count,
                   std::string_view source, std::int64_t first_source_line) {
  if (count <= 0) return;
  if (!sources.empty()) {
    BodyLineSource& last = sources.back();
    if (last.source == source && last.first_body_line + last.count == first_body_line &&
        last.first_source_line + last.count == first_source_line) {
      last.count += count;
      return;
    }
  }
  sources.push_back({first_body_line, count, std::string(source), first_source_line});
}

namespace {

// One run's way into the queue, step by step: the turn at the queue, a free
// number with its stamps, the signature, the text under the run's own name,
// its link to <n>.txt, the envelope, and what follows once it is queued.
// A step that cannot go on under this number says kNextNumber.
class QueueRun {
 public:
  enum class Step { kDone, kNextNumber, kEnded };

  QueueRun(const Article& article, const QueueOrder& order, const SiteSettings& site, Reporter& reporter)
      : article_(article), order_(order), site_(site), reporter_(reporter), program_(order.program),
        queue_dir_(site.spool_dir + (order.relay ? "\\rqueue\\" : "\\mqueue\\")),
        target_(order.destination.empty() ? site.name : order.destination), signing_(!site.signer.empty()),
        sender_(program_ + "@" + site.name), recipient_(site.news_user + "@" + target_) {}

  // What can be refused before the queue is touched, the first pass's work
  // file, the turn at the queue and the last number; `verdict` when it ends.
  bool Begin(Verdict& verdict);
  // The next free number from `number_` on, and the stamps made for it.
  bool TakeNumber(Verdict& verdict);
  // The signature over the article under this number's stamps.
  bool Sign(Verdict& verdict);
  // The whole text under the run's own name (the preview in a dry run), checked when signed.
  Step WriteText(Verdict& verdict);
  // A dry run's end: the preview shown, nothing queued.
  Verdict ShowDryRun();
  // The text linked to <n>.txt, which claims the number.
  Step LinkText(Verdict& verdict);
  // The envelope beside it; then the message is queued and the run has succeeded.
  Verdict Finish();

  Verdict Fail(Verdict v) {
    EndQueueTurn(turn_);
    return v;
  }
  bool dry_run() const { return order_.dry_run; }

 private:
  Verdict OpenPass(TextReader& work);
  void NextNumber() { number_ = NextSequence(number_); }

  const Article& article_;
  const QueueOrder& order_;
  const SiteSettings& site_;
  Reporter& reporter_;
  const ShortText& program_;
  const ShortText queue_dir_;
  const ShortText target_;
  const bool signing_;
  const ShortText sender_, recipient_;

  TextReader first_pass_;  // opened before anything is drawn; every later pass opens the file again
  bool first_open_ = true;
  QueueTurn turn_;
  std::vector<std::string> header_;  // the composer's lines, as drawn in the turn
  ShortText number_;
  ShortText txt_path_;
  std::vector<ShortText> mail_header_;
  ArticleAdditions added_;
  ShortText queued_id_;        // the article's Message-Id line under the number that took
  bool first_writing_ = true;  // a text written again under the next number warns no more
  RunFile written_;            // the text under the run's own name (the preview in a dry run)
  std::string written_name_;
  UnsyncedFile written_file_;  // its descriptor, synced with the envelope's
  RunFile linked_;             // <n>.txt, the run's from the link until its envelope is in place
};

Verdict QueueRun::OpenPass(TextReader& work) {
  if (!first_open_) return OpenWorkFile(work, article_);
  work = std::move(first_pass_);
  first_open_ = false;
  return Verdict::Run();
}

bool QueueRun::Begin(Verdict& verdict) {
  SeedRandomFromClock();
  if (site_.name == ShortText(".")) {
    verdict = Verdict::NothingQueued({kNoDomainText});
    return false;
  }
  // An entry that names no key asks for signatures all the same: never an
  // unsigned message in its place.
  if (site_.signs && site_.signer.empty()) {
    verdict = Verdict::NothingQueued({std::string(kCannotSignText) + "the PGPsigner entry of NETWORK.DEF names no key"});
    return false;
  }
  // A work file that cannot be read, or is not the one the composer wrote,
  // leaves the queue as it was.
  if (verdict = OpenWorkFile(first_pass_, article_); !verdict.run()) return false;
  SetQueuedNotice(program_.str() +
                  ": warning: interrupted after the message was queued; it stays queued (the queue number may "
                  "not have been stored)");
  if (verdict = BeginQueueTurn(site_.spool_dir, order_.relay, reporter_, turn_); !verdict.run()) return false;
  ShortText last_number;
  std::string problem;
  if (!ReadSequence(turn_.mqueue, turn_.sequence_name, &last_number, &problem)) {
    verdict = Fail(Verdict{VerdictKind::kFileFailure, {}, {program_.str() + ": " + problem + "; nothing queued"}});
    return false;
  }
  header_ = article_.header;
  if (order_.in_turn.draw) {
    if (Verdict v = order_.in_turn.draw(turn_.mqueue, header_); !v.run()) {
      verdict = Fail(v);
      return false;
    }
  }
  number_ = NextSequence(last_number);
  return true;
}

bool QueueRun::TakeNumber(Verdict& verdict) {
  const ShortText free = FreeQueueNumber(turn_, number_);
  txt_path_ = queue_dir_ + ShortText::Truncating(QueueFileName((free.empty() ? number_ : free).view(), kTextExtension));
  if (free.empty()) {  // every number taken
    verdict = Fail(FileFailure(txt_path_, kCannotCreateText, EEXIST));
    return false;
  }
  number_ = free;
  // The two identifiers differ from each other, and from every other
  // message of the site by the queue number.
  const int mail_id = NextRandomBelow99();
  int article_id = NextRandomBelow99();
  if (article_id == mail_id) article_id = (article_id + 1) % 99;
  // The mail header's stamps are made before the article's.
  mail_header_.clear();
  if (order_.relay) mail_header_.push_back(ReceivedStamp(site_.name));
  mail_header_.push_back(JstDateStamp());
  mail_header_.push_back(HeaderLine({"From: ", sender_.view()}));
  mail_header_.push_back(MessageIdStamp(mail_id, number_, order_.operator_name, site_.name));
  mail_header_.push_back(HeaderLine({"Subject: from ", program_.view()}));
  mail_header_.push_back(HeaderLine({"To: ", recipient_.view()}));
  mail_header_.push_back("");
  added_ = ArticleAdditions();
  added_.header = &header_;
  added_.signing = signing_;
  const ClockReading queued_at = ReadJstClock();
  added_.date = JstDateStampAt(queued_at);
  // A signed message sent again later, as it was captured, shows when it was made.
  if (signing_) added_.injection_date = InjectionDateStampAt(queued_at);
  added_.message_id = MessageIdStamp(article_id, number_, order_.operator_name, site_.name);
  // A reader server rewrites the name as "Message-ID" (RFC 5536's spelling),
  // and a signature is checked against the names as signed: a signed article
  // carries that spelling from the start; an unsigned one keeps the design's.
  if (signing_) added_.message_id = ShortText("Message-ID") + ShortText::Truncating(added_.message_id.view().substr(10));
  return true;
}

// The Message-Id carries the queue number, so the signature is made once the
// number is drawn, and before anything is written: a signer that cannot sign
// leaves nothing behind.
bool QueueRun::Sign(Verdict& verdict) {
  if (!signing_) return true;
  TextReader work;
  if (Verdict v = OpenPass(work); !v.run()) {
    verdict = Fail(v);
    return false;
  }
  if (Verdict v = SignArticle(site_.signer, work, article_, added_); !v.run()) {
    verdict = Fail(v);
    return false;
  }
  if (!added_.rsa_key && !site_.peers_verify_with_gnupg2) {
    verdict = Fail(Verdict::NothingQueued(
        {std::string(kCannotSignText) + "the key " + site_.signer.str() +
         " is not an RSA key, which servers that check with gpg1 (Debian's INN) cannot verify; "
         "define tavorin.PGPverifier GnuPG2 in NETWORK.DEF when every peer checks with GnuPG 2"}));
    return false;
  }
  return true;
}

// The text is written in full under this run's own name and only then
// linked to <n>.txt. A preview is written beside the work file, which is
// this run's own.
QueueRun::Step QueueRun::WriteText(Verdict& verdict) {
  const Directory& dir = order_.dry_run ? article_.work_dir : turn_.queue();
  written_name_ = order_.dry_run ? article_.work_file_name + ".PV"
                                 : TemporaryName(QueueFileName(number_.view(), kTextExtension));
  TextReader work;
  if (Verdict v = OpenPass(work); !v.run()) {
    verdict = Fail(v);
    return Step::kEnded;
  }
  TextWriter txt;
  int err = 0;
  {
    SignalsDeferred deferred;  // created and registered as one step
    // The preview is removed again: it is never put on disk.
    const CreateOptions options{
        .exclusive = true, .durable = !order_.dry_run, .temporary = true, .shared_read_only = true};
    if (!order_.dry_run && !turn_.queue().open()) {
      verdict = Fail(FileFailure(txt_path_, kCannotCreateText, turn_.relay_error));
      return Step::kEnded;
    }
    if (!CreateTextForWriting(txt, dir, written_name_, options, &err)) {
      if (err != EEXIST || order_.dry_run) {
        verdict = Fail(FileFailure(txt_path_, kCannotCreateText, err));
        return Step::kEnded;
      }
      NextNumber();  // a name of this run's that someone else made
      return Step::kNextNumber;
    }
    if (std::string why; !written_.Own(dir, written_name_, &why)) {
      verdict = Fail(Unowned(txt, dir, written_name_, txt_path_, why));
      return Step::kEnded;
    }
  }
  // Names and addresses are the site's and the operator's and may hold any
  // byte: these lines are converted like the article's, so that no byte of
  // the message is 8-bit.
  JisSubstitutions substituted;
  for (std::size_t k = 0; k < mail_header_.size(); ++k) {
    substituted.codes.clear();
    WriteTextLine(txt, WholeJisLine("", mail_header_[k], &substituted));
    if (first_writing_ && !substituted.codes.empty()) {
      WarnSubstitutions("mail header", static_cast<std::int64_t>(k + 1), substituted, reporter_);
    }
  }
  if (Verdict v = CopyArticle(txt, work, article_, added_, first_writing_, site_.max_article_size, reporter_);
      !v.run()) {
    // Half a text is nobody's: closed and removed before the turn ends.
    CloseText(txt, &err);
    written_.Remove();
    verdict = Fail(v);
    return Step::kEnded;
  }
  queued_id_ = added_.message_id;
  first_writing_ = false;
  // A signed text is closed, and put on disk, before its signature is checked
  // (which the other texts wait for until their envelopes are written too).
  if (order_.dry_run || signing_ ? !CloseText(txt, &err) : !CloseTextUnsynced(txt, written_file_.receive(), &err)) {
    verdict = Fail(FileFailure(txt_path_, kCannotCloseText, err));
    return Step::kEnded;
  }
  // Our own signature is checked on what is queued before anything is
  // published: a message no server could verify never goes out.
  if (signing_) {
    if (Verdict v = CheckOwnSignature(dir, written_name_); !v.run()) {
      written_.Remove();
      verdict = Fail(v);
      return Step::kEnded;
    }
  }
  return Step::kDone;
}

// The preview takes its turn like a real run but leaves the number and the queue as they are.
Verdict QueueRun::ShowDryRun() {
  ShowPreview(article_.work_dir, written_name_, order_.relay, queue_dir_ + number_, sender_, recipient_, target_,
              reporter_);
  written_.Remove();
  EndQueueTurn(turn_);
  return Verdict::Run();
}

// The text's own name is the run's from the moment the link makes it until
// its envelope is in place.
QueueRun::Step QueueRun::LinkText(Verdict& verdict) {
  const std::string txt_name = QueueFileName(number_.view(), kTextExtension);
  if (std::string why; !linked_.Own(turn_.queue(), txt_name, &why, written_name_)) {
    verdict = Fail(Verdict::FileFailure(": " + txt_path_.str() + kCannotCreateText, why));
    return Step::kEnded;
  }
  int err = 0;
  if (LinkWithoutReplacing(turn_.queue(), written_name_, txt_name, &err)) return Step::kDone;
  linked_.Keep();  // the name is not the run's: another file stands there
  written_file_.Close();
  written_.Remove();
  if (err != EEXIST) {
    verdict = Fail(FileFailure(txt_path_, kCannotCreateText, err));
    return Step::kEnded;
  }
  NextNumber();  // taken meanwhile by a writer that does not take turns
  return Step::kNextNumber;
}

Verdict QueueRun::Finish() {
  if (Verdict v = WriteEnvelope(order_.relay, turn_.queue(), queue_dir_, number_.str(), sender_, recipient_, target_,
                                linked_, written_file_);
      !v.run()) {
    return Fail(v);
  }
  // From here on the message is queued, and the run has succeeded.
  LogQueued(turn_.queue().host + "/" + number_.str(), queued_id_.str(), article_, sender_.str(), recipient_.str());
  linked_.Keep();
  int err = 0;
  if (!SyncDirectory(turn_.queue(), &err)) {
    Warn(reporter_, program_, "the queued pair may not survive a power cut: flushing", err, turn_.queue().host);
  }
  written_.Remove();
  WriteSequence(turn_.mqueue, turn_.sequence_name, number_, reporter_);
  if (order_.in_turn.store) order_.in_turn.store(turn_.mqueue);
  EndQueueTurn(turn_);
  return Verdict::Run();
}

}  // namespace

Verdict QueueArticle(const Article& article, const QueueOrder& order, const SiteSettings& site,
                     Reporter& reporter) {
  QueueRun run(article, order, site, reporter);
  Verdict verdict = Verdict::Run();
  if (!run.Begin(verdict)) return verdict;
  for (;;) {
    if (!run.TakeNumber(verdict) || !run.Sign(verdict)) return verdict;
    const QueueRun::Step written = run.WriteText(verdict);
    if (written == QueueRun::Step::kEnded) return verdict;
    if (written == QueueRun::Step::kNextNumber) continue;
    if (run.dry_run()) return run.ShowDryRun();
    const QueueRun::Step linked = run.LinkText(verdict);
    if (linked == QueueRun::Step::kEnded) return verdict;
    if (linked == QueueRun::Step::kDone) return run.Finish();
  }
}
