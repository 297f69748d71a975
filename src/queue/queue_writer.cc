#include "queue/queue_writer.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/header_line.h"
#include "base/text_helpers.h"
#include "platform/dos_path.h"
#include "platform/io_failure.h"
#include "platform/openpgp_signer.h"
#include "platform/directory.h"
#include "platform/random.h"
#include "platform/run_files.h"
#include "platform/system_log.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"
#include "jtext/jis_decoding.h"
#include "queue/article_signature.h"
#include "queue/jis_writer.h"
#include "queue/envelope.h"
#include "queue/leftovers.h"
#include "queue/queue_names.h"
#include "queue/queue_turn.h"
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

// "<path><ending>" for the console and the system's reason for standard error.
Verdict FileFailure(const ShortText& path, const char* ending, int err) {
  return Verdict::FileFailure(": " + path.str() + ending, HostPath(path.view()) + ": " + std::strerror(err));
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
                              HostPath(article.work_file_path.view()) +
                                  ": not the work file this run wrote (replaced meanwhile)");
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
  for (const std::string& line : article.header) {
    if (added.signing && IsEmptyHeaderLine(line)) continue;
    lines.push_back({ShortText(line), true});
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

// Writes the article: its header, then the body streamed from `work` (open
// at its start; closed here). Each character sent as 〓 is warned about
// through `reporter` (unless `warn` is false: the text is being written again), a header line
// under "article header" and its number there, a body line where the
// article's sources trace it.
Verdict CopyArticle(TextWriter& txt, TextReader& work, const Article& article, const ArticleAdditions& added,
                    bool warn, Reporter& reporter) {
  JisSubstitutions substituted;
  std::int64_t header_line = 0;
  for (const ArticleLine& line : ArticleHeaderLines(article, added)) {
    ++header_line;
    substituted.codes.clear();
    WriteTextLine(txt, AsQueued(line, &substituted));
    if (warn && !substituted.codes.empty()) WarnSubstitutions("article header", header_line, substituted, reporter);
  }
  // The body: every line as "N" and the line, converted whole.
  std::int64_t body_line = 0;
  ShortText spare;
  while (!TextAtEnd(work)) {
    ++body_line;
    substituted.codes.clear();
    WriteWholeJisLine(txt, "N", ReadTextLineInPlace(work, spare), &substituted);
    if (warn && !substituted.codes.empty()) WarnAboutBodyLine(article.sources, body_line, substituted, reporter);
  }
  return CloseWorkFile(work, article);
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
  std::string pending = SignedHeaderText(header, list);
  std::size_t taken = 0;
  ShortText spare;
  const SignedTextSource source = [&](char* buffer, std::size_t size) {
    pending.erase(0, taken);
    taken = 0;
    while (pending.size() < size && !TextAtEnd(work)) {
      AppendSignedLine(pending, WholeJisLine("", ReadTextLineInPlace(work, spare)));
    }
    std::size_t n = pending.size() < size ? pending.size() : size;
    std::memcpy(buffer, pending.data(), n);
    taken = n;
    return n;
  };
  DetachedSignature signature = SignDetached(signer.view(), source);
  if (Verdict closed = CloseWorkFile(work, article); !closed.run()) return closed;
  if (!signature.made) return Verdict::NothingQueued({kCannotSignText + signature.cause});
  added.signature_lines = XPgpSigLines(kSignatureVersion, list, signature.bytes);
  added.rsa_key = signature.rsa_key;
  return Verdict::Run();
}

// The envelope appears complete or not at all, and only beside a complete
// text: it is written and put on disk under this run's temporary name, then
// linked to its final name, which it never replaces.
// The text stays at the run's end only beside this envelope: beside one that
// someone else put there first, it is removed.
Verdict WriteEnvelope(bool relay, const Directory& dir, const ShortText& queue_dir, const std::string& number,
                      const ShortText& sender, const ShortText& recipient, const ShortText& target) {
  const std::string wrk_name = QueueFileName(number, kEnvelopeExtension);
  const std::string txt_name = QueueFileName(number, kTextExtension);
  const std::string temporary_name = TemporaryName(wrk_name);
  const ShortText wrk_path = queue_dir + ShortText(wrk_name);
  TextWriter wrk;
  int err = 0;
  {
    SignalsDeferred deferred;  // created and registered as one step
    if (!CreateTextForWriting(wrk, dir, temporary_name,
                              {.exclusive = true, .durable = true, .temporary = true,
                               .shared_read_only = true},
                              &err)) {
      return FileFailure(wrk_path, kCannotCreateText, err);
    }
    RemoveWhenRunEnds(dir, temporary_name);
    KeepIfBeside(dir, txt_name, wrk_name, temporary_name);
  }
  for (const std::string& line :
       EnvelopeLines(relay ? QueueKind::kRelay : QueueKind::kMail, target.view(), sender.view(), recipient.view())) {
    WriteTextLine(wrk, line);
  }
  if (!CloseText(wrk, &err)) return FileFailure(wrk_path, kCannotCloseText, err);
  // The number taken under our text: the run's end removes the text, so that
  // nobody else's envelope sends it; a file put in its place is not ours.
  if (!LinkWithoutReplacing(dir, temporary_name, wrk_name, &err)) return FileFailure(wrk_path, kCannotCreateText, err);
  MarkRunQueued();
  RemoveNameQuietly(dir, temporary_name);
  KeepWhenRunEnds(dir, temporary_name);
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
  TextReader text;
  int err = 0;
  if (!OpenTextForReading(text, dir, name, &err)) FailIo(IoOperation::kRead, err, dir.PathOf(name));
  // Each line of the article as the server reads it: its N gone.
  auto next_line = [&text] {
    bool longer = false;
    std::string line = ReadLongTextLine(text, 64 * 1024, &longer);
    if (!line.empty()) line.erase(0, 1);
    return line;
  };
  // The mail header, then the article's header up to its empty line.
  while (!TextAtEnd(text)) {
    bool longer = false;
    if (ReadLongTextLine(text, 64 * 1024, &longer).empty()) break;
  }
  std::vector<std::string> header;
  while (!TextAtEnd(text)) {
    std::string line = next_line();
    if (line.empty()) break;
    header.push_back(std::move(line));
  }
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
    CloseAfterReading(text);
    return Verdict::NothingQueued({std::string(kCannotSignText) + "the queued article carries no readable X-PGP-Sig"});
  }
  // The signed text, its body streamed from the file while it is checked.
  std::string pending = SignedHeaderText(header, list);
  std::size_t taken = 0;
  const SignedTextSource source = [&](char* buffer, std::size_t size) {
    pending.erase(0, taken);
    taken = 0;
    while (pending.size() < size && !TextAtEnd(text)) AppendSignedLine(pending, next_line());
    const std::size_t n = pending.size() < size ? pending.size() : size;
    std::memcpy(buffer, pending.data(), n);
    taken = n;
    return n;
  };
  const SignatureCheck check = VerifyDetached(source, signature);
  CloseAfterReading(text);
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
               ".txt and .wrk");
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
  TextReader text;
  int err = 0;
  if (!OpenTextForReading(text, dir, name, &err)) FailIo(IoOperation::kRead, err, dir.PathOf(name));
  bool mail_header = true, article_header = true;
  while (!TextAtEnd(text)) {
    bool longer = false;
    const std::string line = ReadLongTextLine(text, 64 * 1024, &longer);
    if (mail_header) {
      mail_header = !line.empty();
      continue;
    }
    const std::string_view article_line = line.empty() ? std::string_view() : std::string_view(line).substr(1);
    if (article_header && article_line.empty()) article_header = false;
    reporter.Show(article_header ? DecodeHeaderText(article_line) : JisToSjis(article_line));
  }
  CloseAfterReading(text);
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

Verdict QueueArticle(const Article& article, const QueueOrder& order, const SiteSettings& site,
                     Reporter& reporter) {
  SeedRandomFromClock();
  const ShortText& program = order.program;
  const ShortText mqueue_dir = site.spool_dir + "\\mqueue\\";
  const ShortText rqueue_dir = site.spool_dir + "\\rqueue\\";
  const ShortText& queue_dir = order.relay ? rqueue_dir : mqueue_dir;
  const ShortText target = order.destination.empty() ? site.name : order.destination;

  if (site.name == ShortText(".")) return Verdict::NothingQueued({kNoDomainText});
  // An entry that names no key asks for signatures all the same: never an
  // unsigned message in its place.
  if (site.signs && site.signer.empty()) {
    return Verdict::NothingQueued({std::string(kCannotSignText) + "the PGPsigner entry of NETWORK.DEF names no key"});
  }
  const bool signing = !site.signer.empty();
  // The first pass's work file is opened before anything is drawn: a file
  // that cannot be read, or is not the one the composer wrote, leaves the
  // queue as it was. Every later pass opens it again.
  TextReader first_pass;
  if (Verdict v = OpenWorkFile(first_pass, article); !v.run()) return v;
  bool first_open = true;
  auto open_pass = [&](TextReader& work) {
    if (!first_open) return OpenWorkFile(work, article);
    work = std::move(first_pass);
    first_open = false;
    return Verdict::Run();
  };

  SetQueuedNotice(program.str() +
                  ": warning: interrupted after the message was queued; it stays queued (the queue number may "
                  "not have been stored)");
  QueueTurn turn;
  if (Verdict v = BeginQueueTurn(site.spool_dir, order.relay, reporter, turn); !v.run()) return v;
  auto fail = [&](Verdict v) {
    EndQueueTurn(turn);
    return v;
  };
  ShortText last_number;
  std::string problem;
  if (!ReadSequence(turn.mqueue, turn.sequence_name, &last_number, &problem)) {
    return fail(Verdict{VerdictKind::kFileFailure, {}, {program.str() + ": " + problem + "; nothing queued"}});
  }
  int err = 0;

  const ShortText sender = program + "@" + site.name;
  const ShortText recipient = site.news_user + "@" + target;
  ShortText number = NextSequence(last_number);
  ShortText txt_path;
  ShortText queued_id;  // the article's Message-Id line under the number that took
  bool first_writing = true;  // a text written again under the next number warns no more
  for (;;) {
    const ShortText free = FreeQueueNumber(turn, number);
    txt_path = queue_dir + ShortText(QueueFileName((free.empty() ? number : free).view(), kTextExtension));
    if (free.empty()) return fail(FileFailure(txt_path, kCannotCreateText, EEXIST));  // every number taken
    number = free;

    // The two identifiers differ from each other, and from every other
    // message of the site by the queue number.
    const int mail_id = NextRandomBelow99();
    int article_id = NextRandomBelow99();
    if (article_id == mail_id) article_id = (article_id + 1) % 99;
    // The mail header's stamps are made before the article's.
    std::vector<ShortText> mail_header;
    if (order.relay) mail_header.push_back(ReceivedStamp(site.name));
    mail_header.push_back(JstDateStamp());
    mail_header.push_back(HeaderLine({"From: ", sender.view()}));
    mail_header.push_back(MessageIdStamp(mail_id, number, order.operator_name, site.name));
    mail_header.push_back(HeaderLine({"Subject: from ", program.view()}));
    mail_header.push_back(HeaderLine({"To: ", recipient.view()}));
    mail_header.push_back("");
    ArticleAdditions added;
    added.signing = signing;
    const ClockReading queued_at = ReadJstClock();
    added.date = JstDateStampAt(queued_at);
    // A signed message sent again later, as it was captured, shows when it was made.
    if (signing) added.injection_date = InjectionDateStampAt(queued_at);
    added.message_id = MessageIdStamp(article_id, number, order.operator_name, site.name);
    // A reader server rewrites the name as "Message-ID" (RFC 5536's spelling),
    // and a signature is checked against the names as signed: a signed article
    // carries that spelling from the start; an unsigned one keeps the design's.
    if (signing) added.message_id = ShortText("Message-ID") + added.message_id.view().substr(10);
    // The Message-Id carries the queue number, so the signature is made once
    // the number is drawn, and before anything is written: a signer that
    // cannot sign leaves nothing behind.
    if (added.signing) {
      TextReader work;
      if (Verdict v = open_pass(work); !v.run()) return fail(v);
      if (Verdict v = SignArticle(site.signer, work, article, added); !v.run()) return fail(v);
      if (!added.rsa_key && !site.peers_verify_with_gnupg2) {
        return fail(Verdict::NothingQueued(
            {std::string(kCannotSignText) + "the key " + site.signer.str() +
             " is not an RSA key, which servers that check with gpg1 (Debian's INN) cannot verify; "
             "define tavorin.PGPverifier GnuPG2 in NETWORK.DEF when every peer checks with GnuPG 2"}));
      }
    }

    // The text is written in full under this run's own name and only then
    // linked to <n>.txt, which claims the number.
    // A preview is written beside the work file, which is this run's own.
    const std::string preview_name = article.work_file_name + ".PV";
    TextReader work;
    if (Verdict v = open_pass(work); !v.run()) return fail(v);
    TextWriter txt;
    {
      SignalsDeferred deferred;  // created and registered as one step
      const CreateOptions options{.exclusive = true, .durable = true, .temporary = true, .shared_read_only = true};
      if (!order.dry_run && !turn.queue().open()) {
        return fail(FileFailure(txt_path, kCannotCreateText, turn.relay_error));
      }
      if (!(order.dry_run ? CreateTextForWriting(txt, article.work_dir, preview_name, options, &err)
                          : CreateTextForWriting(txt, turn.queue(),
                                                 TemporaryName(QueueFileName(number.view(), kTextExtension)), options,
                                                 &err))) {
        if (err != EEXIST || order.dry_run) return fail(FileFailure(txt_path, kCannotCreateText, err));
        // A name of this run's that someone else made: the next number.
        number = NextSequence(number);
        continue;
      }
      if (order.dry_run) {
        RemoveWhenRunEnds(article.work_dir, preview_name);
      } else {
        RemoveWhenRunEnds(turn.queue(), TemporaryName(QueueFileName(number.view(), kTextExtension)));
      }
    }
    // Names and addresses are the site's and the operator's and may hold any
    // byte: these lines are converted like the article's, so that no byte of
    // the message is 8-bit.
    JisSubstitutions substituted;
    for (std::size_t k = 0; k < mail_header.size(); ++k) {
      substituted.codes.clear();
      WriteTextLine(txt, WholeJisLine("", mail_header[k], &substituted));
      if (first_writing && !substituted.codes.empty()) {
        WarnSubstitutions("mail header", static_cast<std::int64_t>(k + 1), substituted, reporter);
      }
    }
    if (Verdict v = CopyArticle(txt, work, article, added, first_writing, reporter); !v.run()) return fail(v);
    queued_id = added.message_id;
    first_writing = false;
    if (!CloseText(txt, &err)) return fail(FileFailure(txt_path, kCannotCloseText, err));
    // Our own signature is checked on what is queued before anything is
    // published: a message no server could verify never goes out.
    if (signing) {
      const Verdict v = order.dry_run
                            ? CheckOwnSignature(article.work_dir, preview_name)
                            : CheckOwnSignature(turn.queue(), TemporaryName(QueueFileName(number.view(), kTextExtension)));
      if (!v.run()) {
        if (order.dry_run) {
          RemoveNameQuietly(article.work_dir, preview_name);
          KeepWhenRunEnds(article.work_dir, preview_name);
        } else {
          RemoveNameQuietly(turn.queue(), TemporaryName(QueueFileName(number.view(), kTextExtension)));
          KeepWhenRunEnds(turn.queue(), TemporaryName(QueueFileName(number.view(), kTextExtension)));
        }
        return fail(v);
      }
    }
    if (order.dry_run) {
      // The preview takes its turn like a real run but leaves the number and the queue as they are.
      ShowPreview(article.work_dir, preview_name, order.relay, queue_dir + number, sender, recipient, target, reporter);
      RemoveNameQuietly(article.work_dir, preview_name);
      KeepWhenRunEnds(article.work_dir, preview_name);
      EndQueueTurn(turn);
      return Verdict::Run();
    }

    // The text's own name is the run's from the moment the link makes it
    // until its envelope is in place.
    const std::string txt_name = QueueFileName(number.view(), kTextExtension);
    RemoveWhenRunEnds(turn.queue(), txt_name, TemporaryName(txt_name));
    if (LinkWithoutReplacing(turn.queue(), TemporaryName(txt_name), txt_name, &err)) break;
    KeepWhenRunEnds(turn.queue(), txt_name);
    if (err != EEXIST) return fail(FileFailure(txt_path, kCannotCreateText, err));
    // Taken meanwhile by a writer that does not take turns: the next number.
    RemoveNameQuietly(turn.queue(), TemporaryName(txt_name));
    KeepWhenRunEnds(turn.queue(), TemporaryName(txt_name));
    number = NextSequence(number);
  }
  if (Verdict v = WriteEnvelope(order.relay, turn.queue(), queue_dir, number.str(), sender, recipient, target);
      !v.run()) {
    return fail(v);
  }
  // From here on the message is queued, and the run has succeeded.
  LogQueued(turn.queue().host + "/" + number.str(), queued_id.str(), article, sender.str(), recipient.str());
  const std::string txt_name = QueueFileName(number.view(), kTextExtension);
  KeepWhenRunEnds(turn.queue(), txt_name);
  if (!SyncDirectory(turn.queue(), &err)) {
    Warn(reporter, program, "the queued pair may not survive a power cut: flushing", err, turn.queue().host);
  }
  RemoveNameQuietly(turn.queue(), TemporaryName(txt_name));
  KeepWhenRunEnds(turn.queue(), TemporaryName(txt_name));
  WriteSequence(turn.mqueue, turn.sequence_name, number, reporter);
  EndQueueTurn(turn);
  return Verdict::Run();
}
