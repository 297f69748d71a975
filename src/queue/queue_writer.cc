#include "queue/queue_writer.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "base/header_line.h"
#include "base/text_helpers.h"
#include "config/site_definition.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/io_failure.h"
#include "platform/queue_files.h"
#include "platform/queue_lock.h"
#include "platform/random.h"
#include "platform/run_files.h"
#include "platform/stderr_report.h"
#include "platform/text_file.h"
#include "queue/jis_writer.h"
#include "queue/leftovers.h"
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

void CopyArticle(TextFile& txt, const ShortText& work_file_path, const ArticleFacts& facts,
                 const ShortText& program, const ShortText& site, int id_number, const ShortText& unique) {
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
        WriteTextLine(txt, HeaderLine({"N", MessageIdStamp(id_number, unique).view()}).view());
      }
      WriteTextLine(txt, HeaderLine({"NLines: ", std::to_string(facts.body_lines)}).view());
    }
    WriteJisLine(txt, HeaderLine({"N", line.view()}));
  }
  // The body: every line as "N" and the line, converted.
  while (!TextAtEnd(work)) WriteJisLine(txt, ReadPrefixedTextLine(work, "N"));
  CloseChecked(work, work_file_path);
}

// The envelope appears complete or not at all, and only beside a complete
// text: it is written and put on disk under this run's temporary name, then
// linked to its final name, which it never replaces.
void WriteEnvelope(bool relay, const ShortText& wrk_path, const ShortText& sender, const ShortText& recipient,
                   const ShortText& target) {
  const ShortText temporary = TemporaryFor(wrk_path);
  TextFile wrk;
  int err = 0;
  if (!CreateTextForWriting(wrk, temporary.view(),
                            {.exclusive = true, .regular_only = true, .durable = true, .temporary = true}, &err)) {
    FailWithFileMessage(wrk_path, kCannotCreateText, err);
  }
  RemoveWhenRunEnds(temporary.view());
  if (relay) {
    WriteTextLine(wrk, HeaderLine({"From: ", sender.view()}).view());
    WriteTextLine(wrk, HeaderLine({"To: ", recipient.view()}).view());
  } else {
    WriteTextLine(wrk, target.view());
    WriteTextLine(wrk, sender.view());
    WriteTextLine(wrk, recipient.view());
  }
  if (!CloseText(wrk, &err)) FailWithFileMessage(wrk_path, kCannotCloseText, err);
  if (!PublishFile(temporary.view(), wrk_path.view(), &err)) FailWithFileMessage(wrk_path, kCannotCreateText, err);
  RemoveQuietly(temporary.view());
  KeepWhenRunEnds(temporary.view());
}

void SayWaiting() { ReportToStandardError(ProgramName().str() + ": waiting for another run to finish queueing"); }

void Warn(const std::string& what, int err, const std::string& host_path) {
  ReportToStandardError(ProgramName().str() + ": warning: " + what + " " + host_path + ": " + std::strerror(err));
}

}  // namespace

bool QueueArticle(bool relay, const ShortText& work_file_path, const ShortText& destination) {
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

  const ArticleFacts facts = ScanWorkFile(work_file_path);

  // Runs take turns from drawing the number until it is stored. Those who
  // may not write into mqueue cannot take part.
  QueueLock lock;
  int err = 0;
  const ShortText lock_path = mqueue_dir + kQueueLockName;
  if (!LockQueue(mqueue_dir.view(), lock, SayWaiting, &err)) FailWithFileMessage(lock_path, kCannotCreateText, err);
  if (lock.held) {
    RemoveLeftoversOfDeadRuns(mqueue_dir);
    if (relay) RemoveLeftoversOfDeadRuns(queue_dir);
  }

  const ShortText sender = program + "@" + site;
  const ShortText recipient = news_user + "@" + target;
  ShortText number = NextSequence(ReadSequence());
  ShortText txt_path, text_temporary;
  for (;;) {
    const ShortText free = FreeQueueNumber(queue_dir, number);
    txt_path = queue_dir + (free.empty() ? number : free) + ".txt";
    if (free.empty()) FailWithFileMessage(txt_path, kCannotCreateText, EEXIST);  // every number taken
    number = free;

    // The text is written in full under this run's own name and only then
    // linked to <n>.txt, which claims the number.
    text_temporary = TemporaryFor(txt_path);
    TextFile txt;
    if (!CreateTextForWriting(txt, text_temporary.view(),
                              {.exclusive = true, .regular_only = true, .durable = true, .temporary = true}, &err)) {
      FailWithFileMessage(txt_path, kCannotCreateText, err);
    }
    RemoveWhenRunEnds(text_temporary.view());
    // The two identifiers differ from each other, and from every other
    // message of the site by the queue number.
    const int mail_id = NextRandomBelow99();
    int article_id = NextRandomBelow99();
    if (article_id == mail_id) article_id = (article_id + 1) % 99;

    if (relay) WriteTextLine(txt, ReceivedStamp().view());
    WriteTextLine(txt, JstDateStamp().view());
    WriteTextLine(txt, HeaderLine({"From: ", sender.view()}).view());
    WriteTextLine(txt, MessageIdStamp(mail_id, number).view());
    WriteTextLine(txt, HeaderLine({"Subject: from ", program.view()}).view());
    WriteTextLine(txt, HeaderLine({"To: ", recipient.view()}).view());
    WriteTextLine(txt, "");
    CopyArticle(txt, work_file_path, facts, program, site, article_id, number);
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

  WriteEnvelope(relay, wrk_path, sender, recipient, target);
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
