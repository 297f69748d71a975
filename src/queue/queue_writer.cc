#include "queue/queue_writer.h"

#include <cerrno>
#include <set>
#include <string>

#include "base/header_line.h"
#include "base/text_helpers.h"
#include "config/site_definition.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/durable_replace.h"
#include "platform/io_failure.h"
#include "platform/queue_files.h"
#include "platform/random.h"
#include "platform/text_file.h"
#include "queue/jis_writer.h"
#include "queue/sequence_file.h"
#include "queue/stamps.h"
#include "site/file_helpers.h"
#include "site/program_name.h"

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

void CopyArticle(TextFile& txt, const ShortText& work_file_path, const ArticleFacts& facts,
                 const ShortText& program, const ShortText& site) {
  const ShortText own_received = ShortText("Received: by ") + site + " ; ";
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
      if (!facts.present[kPath]) WriteTextLine(txt, HeaderLine({"NPath: ", program.view()}).view());
      if (!facts.present[kNewsgroups]) WriteTextLine(txt, "NNewsgroups: local");
      if (!facts.present[kDistribution]) WriteTextLine(txt, "NDistribution: local");
      if (!facts.present[kFrom]) WriteTextLine(txt, HeaderLine({"NFrom: ", program.view(), "@", site.view()}).view());
      if (!facts.present[kSubject]) WriteTextLine(txt, "NSubject: none");
      if (!facts.present[kDate]) WriteTextLine(txt, HeaderLine({"N", JstDateStamp().view()}).view());
      if (!facts.present[kMessageId]) {
        WriteTextLine(txt, HeaderLine({"N", MessageIdStamp(NextRandomBelow99()).view()}).view());
      }
      WriteTextLine(txt, HeaderLine({"NLines: ", std::to_string(facts.body_lines)}).view());
    }
    WriteJisLine(txt, HeaderLine({"N", line.view()}));
  }
  // The body: every line as "N" and the line, converted.
  while (!TextAtEnd(work)) WriteJisLine(txt, ReadPrefixedTextLine(work, "N"));
  CloseChecked(work, work_file_path);
}

// The envelope appears complete or not at all: it is written and put on disk
// under a name the mailer ignores, then renamed, and the rename is made durable.
void WriteEnvelope(bool relay, const ShortText& wrk_path, const ShortText& temporary,
                   const ShortText& sender, const ShortText& recipient, const ShortText& target) {
  ReplaceResult r = ReplaceDurably(temporary.view(), wrk_path.view(), [&](TextFile& wrk) {
    if (relay) {
      WriteTextLine(wrk, HeaderLine({"From: ", sender.view()}).view());
      WriteTextLine(wrk, HeaderLine({"To: ", recipient.view()}).view());
    } else {
      WriteTextLine(wrk, target.view());
      WriteTextLine(wrk, sender.view());
      WriteTextLine(wrk, recipient.view());
    }
  });
  switch (r.failed) {
    case ReplaceStep::kNone: return;
    case ReplaceStep::kCreate: case ReplaceStep::kRename: FailWithFileMessage(wrk_path, kCannotCreateText, r.err);
    case ReplaceStep::kClose: FailWithFileMessage(wrk_path, kCannotCloseText, r.err);
    case ReplaceStep::kSyncDirectory: FailIo(IoOperation::kSync, r.err, HostDirectoryOf(wrk_path.view()));
  }
}

}  // namespace

bool QueueArticle(bool relay, const ShortText& work_file_path, const ShortText& destination) {
  SeedRandomFromClock();
  const ShortText program = ProgramName();
  ShortText number = NextSequence(ReadSequence());
  const ShortText queue_dir = SpoolDir() + (relay ? "\\rqueue\\" : "\\mqueue\\");
  const ShortText news_user = NewsUser();
  const ShortText site = SiteName();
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

  if (relay) WriteTextLine(txt, ReceivedStamp().view());
  WriteTextLine(txt, JstDateStamp().view());
  WriteTextLine(txt, HeaderLine({"From: ", sender.view()}).view());
  WriteTextLine(txt, MessageIdStamp(NextRandomBelow99()).view());
  WriteTextLine(txt, HeaderLine({"Subject: from ", program.view()}).view());
  WriteTextLine(txt, HeaderLine({"To: ", recipient.view()}).view());
  WriteTextLine(txt, "");

  CopyArticle(txt, work_file_path, facts, program, site);
  CloseChecked(txt, txt_path);

  WriteEnvelope(relay, queue_dir + number + ".wrk", queue_dir + number + ".tmp", sender, recipient,
                target);
  WriteSequence(number);
  return true;
}
