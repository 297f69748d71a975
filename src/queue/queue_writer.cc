#include "queue/queue_writer.h"

#include <cerrno>
#include <set>
#include <string>

#include "config/site_definition.h"
#include "jtext/sjis_to_jis.h"
#include "jtext/substitution_warning.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/io_failure.h"
#include "platform/queue_files.h"
#include "platform/random.h"
#include "platform/text_file.h"
#include "queue/sequence_file.h"
#include "queue/stamps.h"
#include "util/file_helpers.h"
#include "util/program_name.h"
#include "util/text_helpers.h"

namespace {

constexpr char kNoDomainText[] = ": \x83h\x83\x81\x83" "C\x83\x93\x96\xbc\x82\xaa\x8e\xe6\x93\xbe\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1.";  // : ドメイン名が取得出来ません.

// The headers whose absence the first pass records, in the order tested.
enum Header { kPath, kNewsgroups, kDistribution, kFrom, kSubject, kMessageId, kDate, kHeaderCount };

const char* const kHeaderPrefixes[kHeaderCount] = {"path: ",    "newsgroups: ", "distribution: ", "from: ",
                                                   "subject: ", "message-id: ", "date: "};

struct ArticleFacts {
  bool present[kHeaderCount] = {};
  long long body_lines = 0;
};

ArticleFacts ScanWorkFile(const ShortText& work_file_path) {
  ArticleFacts facts;
  bool in_header = true;
  TextFile work;
  OpenForReading(work, work_file_path);
  while (!TextAtEnd(work) && in_header) {
    ShortText line = LowerAscii(ReadTextLine(work));
    if (line.empty()) {
      in_header = false;
      continue;
    }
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

// Numbers whose .txt or .wrk exists in any letter case are never reused: the
// pair may still wait for the mailer. The number is claimed by creating its
// .txt exclusively, so a run that starts at the same moment moves on too.
ShortText ClaimQueueNumber(const ShortText& queue_dir, ShortText number, TextFile& txt) {
  std::set<std::string> taken = LowerCaseNamesIn(queue_dir.view());
  const ShortText first = number;
  for (;;) {
    ShortText txt_path = queue_dir + number + ".txt";
    int err = EEXIST;
    if (!taken.count(number.str() + ".txt") && !taken.count(number.str() + ".wrk")) {
      if (CreateTextForWriting(txt, txt_path.view(), {.exclusive = true, .durable = true}, &err)) {
        return number;
      }
      if (err != EEXIST) FailWithFileMessage(txt_path, kCannotCreateText, err);
    }
    number = NextSequence(number);
    if (number == first) FailWithFileMessage(txt_path, kCannotCreateText, err);  // every number taken
  }
}

// Writes lines of one part of the queued message, converted, and warns about
// each character sent as a substitute under the part's name and line number.
struct PartWriter {
  TextFile& txt;
  const char* part;
  std::int64_t line = 0;
  JisSubstitutions substituted;

  void Write(const ShortText& text) {
    ++line;
    substituted.count = 0;
    WriteJisLine(txt, text, &substituted);
    if (substituted.count) WarnSubstitutions(part, line, substituted);
  }
};

void WarnAboutBodyLine(const BodySources& sources, std::int64_t body_line, const JisSubstitutions& substituted) {
  for (const BodyLineSource& span : sources) {
    if (body_line >= span.first_body_line && body_line < span.first_body_line + span.count) {
      WarnSubstitutions(span.source, span.first_source_line + (body_line - span.first_body_line), substituted);
      return;
    }
  }
  WarnSubstitutions("article body", body_line, substituted);
}

void CopyArticle(TextFile& txt, const ShortText& work_file_path, const ArticleFacts& facts,
                 const ShortText& program, const ShortText& site, const BodySources& sources) {
  const ShortText own_received = ShortText("Received: by ") + site + " ; ";
  PartWriter header{txt, "article header"};
  bool in_header = true;
  TextFile work;
  OpenForReading(work, work_file_path);
  while (in_header && !TextAtEnd(work)) {
    ShortText line = ReadTextLine(work);
    // Our own trace line is left out; the line after it takes its place.
    if (StartsWith(line, own_received)) {
      line = TextAtEnd(work) ? ShortText() : ReadTextLine(work);
    }
    if (line.empty()) {
      in_header = false;
      if (!facts.present[kPath]) header.Write(ShortText("NPath: ") + program);
      if (!facts.present[kNewsgroups]) header.Write("NNewsgroups: local");
      if (!facts.present[kDistribution]) header.Write("NDistribution: local");
      if (!facts.present[kFrom]) header.Write(ShortText("NFrom: ") + program + "@" + site);
      if (!facts.present[kSubject]) header.Write("NSubject: none");
      if (!facts.present[kDate]) header.Write(ShortText("N") + JstDateStamp());
      if (!facts.present[kMessageId]) header.Write(ShortText("N") + MessageIdStamp(NextRandomBelow99()));
      header.Write(ShortText("NLines: ") + ShortText(std::to_string(facts.body_lines)));
    }
    header.Write(ShortText("N") + line);
  }
  // The body: every line as "N" and the line, converted.
  std::int64_t body_line = 0;
  JisSubstitutions substituted;
  while (!TextAtEnd(work)) {
    ++body_line;
    substituted.count = 0;
    WriteJisLine(txt, ReadPrefixedTextLine(work, "N"), &substituted);
    if (substituted.count) WarnAboutBodyLine(sources, body_line, substituted);
  }
  CloseChecked(work, work_file_path);
}

// The envelope appears complete or not at all: it is written and put on disk
// under a name the mailer ignores, then renamed, and the rename is made durable.
void WriteEnvelope(bool relay, const ShortText& wrk_path, const ShortText& temporary,
                   const ShortText& sender, const ShortText& recipient, const ShortText& target) {
  TextFile wrk;
  int err = 0;
  if (!CreateTextForWriting(wrk, temporary.view(), {.regular_only = true, .durable = true, .temporary = true},
                            &err)) {
    FailWithFileMessage(wrk_path, kCannotCreateText, err);
  }
  if (relay) {
    WriteTextLine(wrk, (ShortText("From: ") + sender).view());
    WriteTextLine(wrk, (ShortText("To: ") + recipient).view());
  } else {
    WriteTextLine(wrk, target.view());
    WriteTextLine(wrk, sender.view());
    WriteTextLine(wrk, recipient.view());
  }
  if (!CloseText(wrk, &err)) {
    RemoveQuietly(temporary.view());
    FailWithFileMessage(wrk_path, kCannotCloseText, err);
  }
  if (!RenameOver(temporary.view(), wrk_path.view(), &err)) {
    RemoveQuietly(temporary.view());
    FailWithFileMessage(wrk_path, kCannotCreateText, err);
  }
  if (!SyncDirectoryOf(wrk_path.view(), &err)) {
    FailIo(IoOperation::kSync, err, HostDirectoryOf(wrk_path.view()));
  }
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
                  const BodySources& sources) {
  SeedRandomFromClock();
  const ShortText program = ProgramName();
  ShortText number = NextSequence(ReadSequence());
  const ShortText queue_dir = SpoolDir() + (relay ? "\\rqueue\\" : "\\mqueue\\");
  const ShortText news_user = NewsUser();
  const ShortText site = SiteHostname() + "." + SiteDomainname();
  const ShortText target = destination.empty() ? site : destination;

  if (site == ShortText(".")) {
    ConsoleLine(program.view(), kNoDomainText);
    return false;
  }

  const ArticleFacts facts = ScanWorkFile(work_file_path);

  TextFile txt;
  number = ClaimQueueNumber(queue_dir, number, txt);
  const ShortText txt_path = queue_dir + number + ".txt";
  const ShortText sender = program + "@" + site;
  const ShortText recipient = news_user + "@" + target;

  // Names and addresses are the site's and the operator's and may hold any
  // byte: these lines are converted like the article's, so that no byte of
  // the message is 8-bit.
  PartWriter mail{txt, "mail header"};
  if (relay) mail.Write(ReceivedStamp());
  mail.Write(JstDateStamp());
  mail.Write(ShortText("From: ") + sender);
  mail.Write(MessageIdStamp(NextRandomBelow99()));
  mail.Write(ShortText("Subject: from ") + program);
  mail.Write(ShortText("To: ") + recipient);
  WriteTextLine(txt, "");

  CopyArticle(txt, work_file_path, facts, program, site, sources);
  CloseChecked(txt, txt_path);

  WriteEnvelope(relay, queue_dir + number + ".wrk", queue_dir + number + ".tmp", sender, recipient,
                target);
  WriteSequence(number);
  return true;
}
