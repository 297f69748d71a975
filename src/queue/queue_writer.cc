#include "queue/queue_writer.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "base/header_line.h"
#include "base/text_helpers.h"
#include "config/site_definition.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/file_ops.h"
#include "platform/io_failure.h"
#include "platform/openpgp_signer.h"
#include "platform/process_end.h"
#include "platform/queue_files.h"
#include "platform/queue_lock.h"
#include "platform/random.h"
#include "platform/run_files.h"
#include "platform/stderr_report.h"
#include "platform/text_file.h"
#include "queue/article_signature.h"
#include "queue/jis_writer.h"
#include "queue/leftovers.h"
#include "queue/sequence_file.h"
#include "queue/stamps.h"
#include "site/file_helpers.h"
#include "site/program_name.h"
#include "site/substitution_warning.h"

namespace {

constexpr char kNoDomainText[] = ": \x83h\x83\x81\x83" "C\x83\x93\x96\xbc\x82\xaa\x8e\xe6\x93\xbe\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1.";  // : ドメイン名が取得出来ません.
constexpr char kCannotSignText[] = ": PGP \x8f\x90\x96\xbc\x82\xaa\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1: ";  // : PGP 署名が出来ません: 
// The version field of X-PGP-Sig: the program that made the signature.
constexpr char kSignatureVersion[] = "GnuPG";

// The headers whose absence the first pass records, in the order tested.
enum Header { kPath, kNewsgroups, kDistribution, kFrom, kSubject, kMessageId, kDate, kHeaderCount };

const char* const kHeaderPrefixes[kHeaderCount] = {"path: ",    "newsgroups: ", "distribution: ", "from: ",
                                                   "subject: ", "message-id: ", "date: "};

// The identity the work file had when the run created it, for this run's
// QueueArticle; null: not checked.
const FileIdentity* g_work_file_identity = nullptr;

// The work file lies in TMP, which other users may be able to write: a file
// put in its place between passes is not this run's article.
void OpenWorkFile(TextFile& work, const ShortText& work_file_path) {
  OpenForReading(work, work_file_path);
  if (g_work_file_identity == nullptr || IdentityOfOpenText(work) == *g_work_file_identity) return;
  int err = 0;
  CloseText(work, &err);
  ConsoleLine(ProgramName().view(), ": ", work_file_path.view(), kCannotOpenText);
  ReportToStandardError(HostPath(work_file_path.view()) + ": not the work file this run wrote (replaced meanwhile)");
  EndProcess(kExitFileFailure);
}

struct ArticleFacts {
  bool present[kHeaderCount] = {};
  long long body_lines = 0;
};

// A signed article leaves out header lines without a value, so they do not count.
ArticleFacts ScanWorkFile(const ShortText& work_file_path, bool signing) {
  ArticleFacts facts;
  bool in_header = true;
  TextFile work;
  OpenWorkFile(work, work_file_path);
  while (!TextAtEnd(work) && in_header) {
    ShortText line = LowerAscii(ReadTextLine(work));
    if (line.empty()) {
      in_header = false;
      continue;
    }
    if (signing && IsEmptyHeaderLine(line.view())) continue;
    for (int h = 0; h < kHeaderCount; ++h) {
      if (StartsWith(line, kHeaderPrefixes[h])) {
        facts.present[h] = true;
        break;
      }
    }
  }
  // The body is only counted: its lines need not be kept or lower-cased.
  facts.body_lines = CountTextLines(work);
  CloseChecked(work, work_file_path);
  return facts;
}

// The first number from `number` on whose .txt and .wrk exist in no letter
// case: the pair may still wait for the mailer. Wraps like NextSequence;
// empty when every number is taken.
ShortText FreeQueueNumber(const ShortText& queue_dir, ShortText number) {
  std::set<std::string> taken = LowerCaseNamesIn(queue_dir.view());
  const ShortText first = number;
  while (taken.count(number.str() + ".txt") || taken.count(number.str() + ".wrk")) {
    number = NextSequence(number);
    if (number == first) return ShortText();
  }
  return number;
}

// What the article is given that the work file lacks. The Date and
// Message-Id lines are made once, before anything is written, so that a
// signature covers the lines that are queued.
struct ArticleAdditions {
  ShortText date, message_id;                   // empty when the work file has its own
  std::vector<std::string> signature_lines;     // X-PGP-Sig, when the article is signed
  bool signing = false;                         // header lines without a value are left out
};

// A line of the article's header: a line of the work file, queued as "N"
// and the line converted whole to ISO-2022-JP, or an added one, "N" and the
// line, converted too (names and stamps may hold any byte).
struct ArticleLine {
  ShortText text;
  bool from_work_file = false;
};

std::string AsQueued(const ArticleLine& line, JisSubstitutions* substituted = nullptr) {
  return WholeJisLine(line.from_work_file ? "N" : "", line.text, substituted);
}

// Where a body line came from, for its warning; "article body" where no span says.
void WarnAboutBodyLine(const BodySources& sources, std::int64_t body_line, const JisSubstitutions& substituted) {
  for (const BodyLineSource& span : sources) {
    if (body_line >= span.first_body_line && body_line < span.first_body_line + span.count) {
      WarnSubstitutions(span.source, span.first_source_line + (body_line - span.first_body_line), substituted);
      return;
    }
  }
  WarnSubstitutions("article body", body_line, substituted);
}

// Reads the header block of the work file and gives the article's header
// lines, the empty line that ends them included. The body is left for the
// caller to read.
std::vector<ArticleLine> ArticleHeaderLines(TextFile& work, const ArticleFacts& facts,
                                            const ArticleAdditions& added, const ShortText& program,
                                            const ShortText& site) {
  const ShortText own_received = ShortText("Received: by ") + site + " ; ";
  std::vector<ArticleLine> lines;
  auto add = [&](const ShortText& text) { lines.push_back({text, false}); };
  bool in_header = true;
  while (in_header && !TextAtEnd(work)) {
    ShortText line = ReadTextLine(work);
    // Our own trace line is left out; the line after it takes its place.
    if (StartsWith(line, own_received)) {
      line = TextAtEnd(work) ? ShortText() : ReadTextLine(work);
    }
    if (added.signing && IsEmptyHeaderLine(line.view())) continue;
    if (line.empty()) {
      in_header = false;
      if (!facts.present[kPath]) add(HeaderLine({"NPath: ", program.view()}));
      if (!facts.present[kNewsgroups]) add("NNewsgroups: local");
      if (!facts.present[kDistribution]) add("NDistribution: local");
      if (!facts.present[kFrom]) add(HeaderLine({"NFrom: ", program.view(), "@", site.view()}));
      if (!facts.present[kSubject]) add("NSubject: none");
      if (!facts.present[kDate]) add(HeaderLine({"N", added.date.view()}));
      if (!facts.present[kMessageId]) add(HeaderLine({"N", added.message_id.view()}));
      add(HeaderLine({"NLines: ", std::to_string(facts.body_lines)}));
      for (const std::string& s : added.signature_lines) add(HeaderLine({"N", s}));
    }
    lines.push_back({line, true});
  }
  return lines;
}

// Each character sent as 〓 is warned about (unless `warn` is false: the
// text is being written again), a header line under "article header" and its
// number there, a body line where `sources` traces it.
void CopyArticle(TextFile& txt, const ShortText& work_file_path, const ArticleFacts& facts,
                 const ArticleAdditions& added, const ShortText& program, const ShortText& site,
                 const BodySources& sources, bool warn) {
  TextFile work;
  OpenWorkFile(work, work_file_path);
  JisSubstitutions substituted;
  std::int64_t header_line = 0;
  for (const ArticleLine& line : ArticleHeaderLines(work, facts, added, program, site)) {
    ++header_line;
    substituted.codes.clear();
    WriteTextLine(txt, AsQueued(line, &substituted));
    if (warn && !substituted.codes.empty()) WarnSubstitutions("article header", header_line, substituted);
  }
  // The body: every line as "N" and the line, converted whole.
  std::int64_t body_line = 0;
  while (!TextAtEnd(work)) {
    ++body_line;
    substituted.codes.clear();
    WriteWholeJisLine(txt, "N", ReadTextLine(work), &substituted);
    if (warn && !substituted.codes.empty()) WarnAboutBodyLine(sources, body_line, substituted);
  }
  CloseChecked(work, work_file_path);
}

// One more pass over the work file: the article as it will be queued, its N
// prefixes dropped, streamed into the signature. On success the X-PGP-Sig
// lines are in added.signature_lines; otherwise the cause has been shown.
bool SignArticle(const ShortText& signer, const ShortText& work_file_path, const ArticleFacts& facts,
                 ArticleAdditions& added, const ShortText& program, const ShortText& site) {
  TextFile work;
  OpenWorkFile(work, work_file_path);
  std::vector<std::string> header;
  for (const ArticleLine& line : ArticleHeaderLines(work, facts, added, program, site)) {
    std::string queued = AsQueued(line);
    if (queued.size() > 1) header.push_back(queued.substr(1));
  }
  const std::string list = SignedHeaderList(header);
  std::string pending = SignedHeaderText(header, list);
  std::size_t taken = 0;
  const SignedTextSource source = [&](char* buffer, std::size_t size) {
    pending.erase(0, taken);
    taken = 0;
    while (pending.size() < size && !TextAtEnd(work)) {
      AppendSignedLine(pending, WholeJisLine("", ReadTextLine(work)));
    }
    std::size_t n = pending.size() < size ? pending.size() : size;
    std::memcpy(buffer, pending.data(), n);
    taken = n;
    return n;
  };
  DetachedSignature signature = SignDetached(signer.view(), source);
  CloseChecked(work, work_file_path);
  if (!signature.made) {
    ConsoleLine(program.view(), kCannotSignText, signature.cause);
    return false;
  }
  added.signature_lines = XPgpSigLines(kSignatureVersion, list, signature.bytes);
  return true;
}

// The envelope appears complete or not at all, and only beside a complete
// text: it is written and put on disk under this run's temporary name, then
// linked to its final name, which it never replaces.
// The text stays at the run's end only beside this envelope: beside one that
// someone else put there first, it is removed.
void WriteEnvelope(bool relay, const ShortText& wrk_path, const ShortText& sender, const ShortText& recipient,
                   const ShortText& target, const ShortText& txt_path, const ShortText& text_temporary) {
  const ShortText temporary = TemporaryFor(wrk_path);
  TextFile wrk;
  int err = 0;
  if (!CreateTextForWriting(wrk, temporary.view(),
                            {.exclusive = true, .regular_only = true, .durable = true, .temporary = true,
                             .shared_read_only = true},
                            &err)) {
    FailWithFileMessage(wrk_path, kCannotCreateText, err);
  }
  RemoveWhenRunEnds(temporary.view());
  KeepIfItBecomes(txt_path.view(), temporary.view());
  if (relay) {
    WriteTextLine(wrk, HeaderLine({"From: ", sender.view()}).view());
    WriteTextLine(wrk, HeaderLine({"To: ", recipient.view()}).view());
  } else {
    WriteTextLine(wrk, target.view());
    WriteTextLine(wrk, sender.view());
    WriteTextLine(wrk, recipient.view());
  }
  if (!CloseText(wrk, &err)) FailWithFileMessage(wrk_path, kCannotCloseText, err);
  if (!PublishFile(temporary.view(), wrk_path.view(), &err)) {
    // The number was taken under our text: the text goes, so that nobody
    // else's envelope sends it; a file put in its place is not ours to remove.
    if (SameFile(text_temporary.view(), txt_path.view())) {
      RemoveQuietly(txt_path.view());
      KeepWhenRunEnds(txt_path.view());
    } else if (NameExists(text_temporary.view())) {
      KeepWhenRunEnds(txt_path.view());
    }  // else renamed into place (no hard links here): the run's end removes it
    FailWithFileMessage(wrk_path, kCannotCreateText, err);
  }
  MarkRunQueued(ProgramName().str() +
                ": warning: interrupted after the message was queued; it stays queued (the queue number may "
                "not have been stored)");
  RemoveQuietly(temporary.view());
  KeepWhenRunEnds(temporary.view());
}

void SayWaiting() { ReportToStandardError(ProgramName().str() + ": waiting for another run to finish queueing"); }

void Warn(const std::string& what, int err, const std::string& host_path) {
  ReportToStandardError(ProgramName().str() + ": warning: " + what + " " + host_path + ": " + std::strerror(err));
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

bool QueueArticle(bool relay, const ShortText& work_file_path, const ShortText& destination,
                  const BodySources& sources, const FileIdentity* work_file) {
  g_work_file_identity = work_file;
  SeedRandomFromClock();
  const ShortText program = ProgramName();
  const ShortText mqueue_dir = SpoolDir() + "\\mqueue\\";
  const ShortText queue_dir = relay ? SpoolDir() + "\\rqueue\\" : mqueue_dir;
  const ShortText news_user = NewsUser();
  const ShortText site = SiteName();
  const ShortText target = destination.empty() ? site : destination;

  if (site == ShortText(".")) {
    ConsoleLine(program.view(), kNoDomainText);
    return false;
  }

  const ShortText signer = PgpSigner();
  const ArticleFacts facts = ScanWorkFile(work_file_path, !signer.empty());

  // Runs take turns from drawing the number until it is stored. Those who
  // may not write into mqueue cannot take part.
  QueueLock lock;
  int err = 0;
  const ShortText lock_path = mqueue_dir + kQueueLockName;
  if (!LockQueue(mqueue_dir.view(), lock, SayWaiting, &err)) FailWithFileMessage(lock_path, kCannotCreateText, err);
  if (lock.held) {
    // The lock covers both queues: each run clears both.
    RemoveLeftoversOfDeadRuns(mqueue_dir);
    RemoveLeftoversOfDeadRuns(SpoolDir() + "\\rqueue\\");
  }

  const ShortText sender = program + "@" + site;
  const ShortText recipient = news_user + "@" + target;
  ShortText number = NextSequence(ReadSequence());
  ShortText txt_path, text_temporary;
  bool first_writing = true;  // a text written again under the next number warns no more
  for (;;) {
    const ShortText free = FreeQueueNumber(queue_dir, number);
    txt_path = queue_dir + (free.empty() ? number : free) + ".txt";
    if (free.empty()) FailWithFileMessage(txt_path, kCannotCreateText, EEXIST);  // every number taken
    number = free;

    // The two identifiers differ from each other, and from every other
    // message of the site by the queue number.
    const int mail_id = NextRandomBelow99();
    int article_id = NextRandomBelow99();
    if (article_id == mail_id) article_id = (article_id + 1) % 99;
    // The stamps in the order they have always been made: the mail header's,
    // then the article's.
    std::vector<ShortText> mail_header;
    if (relay) mail_header.push_back(ReceivedStamp());
    mail_header.push_back(JstDateStamp());
    mail_header.push_back(HeaderLine({"From: ", sender.view()}));
    mail_header.push_back(MessageIdStamp(mail_id, number));
    mail_header.push_back(HeaderLine({"Subject: from ", program.view()}));
    mail_header.push_back(HeaderLine({"To: ", recipient.view()}));
    mail_header.push_back("");
    ArticleAdditions added;
    added.signing = !signer.empty();
    if (!facts.present[kDate]) added.date = JstDateStamp();
    if (!facts.present[kMessageId]) added.message_id = MessageIdStamp(article_id, number);
    // The Message-Id carries the queue number, so the signature is made once
    // the number is drawn, and before anything is written: a signer that
    // cannot sign leaves nothing behind.
    if (added.signing && !SignArticle(signer, work_file_path, facts, added, program, site)) {
      UnlockQueue(lock);
      return false;
    }

    // The text is written in full under this run's own name and only then
    // linked to <n>.txt, which claims the number.
    text_temporary = TemporaryFor(txt_path);
    TextFile txt;
    if (!CreateTextForWriting(txt, text_temporary.view(),
                              {.exclusive = true, .regular_only = true, .durable = true, .temporary = true,
                               .shared_read_only = true},
                              &err)) {
      FailWithFileMessage(txt_path, kCannotCreateText, err);
    }
    RemoveWhenRunEnds(text_temporary.view());
    // Names and addresses are the site's and the operator's and may hold any
    // byte: these lines are converted like the article's, so that no byte of
    // the message is 8-bit.
    JisSubstitutions substituted;
    for (std::size_t k = 0; k < mail_header.size(); ++k) {
      substituted.codes.clear();
      WriteTextLine(txt, WholeJisLine("", mail_header[k], &substituted));
      if (first_writing && !substituted.codes.empty()) {
        WarnSubstitutions("mail header", static_cast<std::int64_t>(k + 1), substituted);
      }
    }
    CopyArticle(txt, work_file_path, facts, added, program, site, sources, first_writing);
    first_writing = false;
    CloseChecked(txt, txt_path);

    if (PublishFile(text_temporary.view(), txt_path.view(), &err)) break;
    if (err != EEXIST) FailWithFileMessage(txt_path, kCannotCreateText, err);
    // Taken meanwhile by a writer that does not take turns: the next number.
    RemoveQuietly(text_temporary.view());
    KeepWhenRunEnds(text_temporary.view());
    number = NextSequence(number);
  }
  const ShortText wrk_path = queue_dir + number + ".wrk";
  RemoveWhenRunEnds(txt_path.view(), wrk_path.view());

  WriteEnvelope(relay, wrk_path, sender, recipient, target, txt_path, text_temporary);
  // From here on the message is queued, and the run has succeeded.
  KeepWhenRunEnds(txt_path.view());
  if (!SyncDirectoryOf(wrk_path.view(), &err)) {
    Warn("the queued pair may not survive a power cut: flushing", err, HostDirectoryOf(wrk_path.view()));
  }
  RemoveQuietly(text_temporary.view());
  KeepWhenRunEnds(text_temporary.view());
  WriteSequence(number);
  UnlockQueue(lock);
  return true;
}
