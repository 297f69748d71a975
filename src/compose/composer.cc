#include "compose/composer.h"

#include <cstring>
#include <string>

#include "base/header_line.h"

#include "compose/cancel_check.h"
#include "compose/work_file.h"
#include "config/alias_file.h"
#include "jtext/header_encoder.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/file_ops.h"
#include "platform/io_failure.h"
#include "platform/raw_file.h"
#include "platform/run_files.h"
#include "platform/stderr_report.h"
#include "platform/text_file.h"
#include "queue/jis_writer.h"
#include "queue/queue_writer.h"
#include "site/env_directory.h"
#include "site/file_helpers.h"
#include "site/local_text.h"
#include "site/program_name.h"

namespace {

constexpr char kFileRequired[] = " \x82\xcc\x8f\xea\x8d\x87\x82\xcd\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x95K\x90{\x82\xc5\x82\xb7\x81" "D";  //  の場合はファイルが必須です．
constexpr char kEnterComment[] = ": \x83R\x83\x81\x83\x93\x83g\x82\xf0\x93\xfc\x97\xcd\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\x81" "D[CTRL+Z \x82\xc5\x8fI\x97\xb9]";  // : コメントを入力して下さい．[CTRL+Z で終了]
constexpr char kCancelSentence[] = "\x82\xb1\x82\xcc\x94\xad\x8c\xbe\x82\xcd\x8e\xe6\x82\xe8\x8f\xc1\x82\xb5\x82\xb3\x82\xb9\x82\xc4\x92\xb8\x82\xab\x82\xdc\x82\xb7\x81" "D";  // この発言は取り消しさせて頂きます．
constexpr char kApologyOpen[] = "\x8e\xb8\x97\xe7\x92v\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" "D(";  // 失礼致しました．(
constexpr char kApologyClose[] = "\x82\xe6\x82\xe8)";  // より)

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

void WriteCommandLines(TextFile& work, const RunState& run) {
  std::string_view word = run.CommandWord.view();
  auto write_three = [&](std::string_view newsgroups, std::string_view argument) {
    std::string tail = argument.empty() ? std::string(word) : Join({word, " ", argument});
    WriteTextLine(work, HeaderLine({"Newsgroups: ", newsgroups}).view());
    WriteTextLine(work, HeaderLine({"Subject: ", tail}).view());
    WriteTextLine(work, HeaderLine({"Control: ", tail}).view());
  };
  switch (FormOf(run)) {
    case ArticleForm::kGroup:
      write_three(Join({run.TargetNewsgroups.view(), ",control"}), run.TargetNewsgroups.view());
      break;
    case ArticleForm::kControl: write_three("control", ""); break;
    case ArticleForm::kControlWithGroups: write_three("control", run.AddmeGroups.view()); break;
    case ArticleForm::kCancelledArticle:
      write_three(Join({run.TargetNewsgroups.view(), ",control"}), run.CancelMessageId.view());
      break;
  }
}

// The first component of the group; for a cancel, the article's distribution.
ShortText DistributionOf(const RunState& run) {
  std::size_t dot = run.TargetNewsgroups.Pos('.');
  ShortText d = dot ? run.TargetNewsgroups.Copy(1, static_cast<long>(dot) - 1) : run.TargetNewsgroups;
  if (WithdrawsArticle(run)) d = run.CancelDistribution;
  return d.empty() ? ShortText("local") : d;
}

void WriteHeader(TextFile& work, const RunState& run) {
  std::string_view user = run.UserName.view();
  std::string_view site = run.SiteFqdn.view();
  WriteTextLine(work, HeaderLine({"Path: ", user}).view());
  WriteCommandLines(work, run);
  WriteTextLine(work, HeaderLine({"Distribution: ", DistributionOf(run).view()}).view());
  WriteEncodedHeader(work, HeaderLine({"Organization: ", ReadOrganization().view()}), kMimeCharset);
  WriteEncodedHeader(work, HeaderLine({"From: ", user, "@", site, " (", run.FullName.view(), ")"}),
                     kMimeCharset);
  WriteTextLine(work, HeaderLine({"Approved: ", user, "@", site}).view());
  WriteTextLine(work, HeaderLine({"Sender: Tavorin@", site}).view());
  WriteTextLine(work, "MIME-Version: 1.0");
  WriteTextLine(work, HeaderLine({"Content-Type: text/plain; charset=", kMimeCharset}).view());
  WriteTextLine(work, HeaderLine({"Posting-Front-End: Tavorin version ", kVersionNumber}).view());
  WriteTextLine(work, "");
}

// False when the body file cannot be opened.
bool CopyBody(TextFile& work, const RunState& run) {
  TextFile body;
  int err = 0;
  if (!OpenTextForReading(body, run.InputFileName.view(), &err)) return false;
  ReadAsLocalText(body);
  if (run.InputFileName.empty()) ConsoleLine(run.ProgramName.view(), kEnterComment);
  if (!run.AnyGiven([](const CommandRow& r) { return r.body == BodyLines::kMessageIds; })) {
    CopyTextLines(body, work);  // every line as it is
  } else {
    while (!TextAtEnd(body)) {
      if (ShortText id = ExtractMessageId(ReadTextLine(body)); !id.empty()) WriteTextLine(work, id.view());
    }
  }
  CloseAfterReading(body);
  return true;
}

void WriteSignature(TextFile& work) {
  ShortText path = EnvDirectory("HOME") + "SIGNATUR";  // an unset HOME: the current directory
  TextFile signature;
  int err = 0;
  if (!OpenTextForReading(signature, path.view(), &err)) return;  // no signature, no message
  ReadAsLocalText(signature);
  WriteTextLine(work, "");
  while (!TextAtEnd(signature)) WriteTextLine(work, ReadTextLine(signature).view());
  CloseAfterReading(signature);
}

// The host part of the resolved alias (after its first "@"), or the site itself.
ShortText Destination(const RunState& run) {
  if (!AddressesOtherSite(run)) return run.SiteFqdn;
  ShortText resolved = ResolveAlias(run.TargetDomain);
  std::size_t at = resolved.Pos('@');
  return at ? resolved.Copy(static_cast<long>(at) + 1, ShortText::kCapacity) : resolved;
}

}  // namespace

Verdict ComposeControlArticle(const RunState& run) {
  // TMP is often writable by everyone: the work file is this run's own,
  // under a name nobody can take first, readable by the operator alone.
  const ShortText dir = WorkFileDirectory();
  RemoveWorkFilesOfDeadRuns(dir, run.ProgramName);
  ShortText path;
  TextFile work;
  int err = 0;
  if (!CreateWorkFile(work, dir, run.ProgramName, path)) {
    ConsoleLine(run.ProgramName.view(), ": ", path.view(), kCannotCreateText);
    return Verdict::Of(VerdictKind::kNothingQueued);
  }

  WriteHeader(work, run);
  if (run.BodyFromFile && !CopyBody(work, run)) {
    // The work file stays as it is and the lock goes with the process.
    return Verdict::Refused({Join({": ", run.CommandWord.view(), kFileRequired})});
  }
  if (WithdrawsArticle(run)) {
    WriteTextLine(work, kCancelSentence);
    WriteTextLine(work, Join({kApologyOpen, run.ProgramName.view(), kApologyClose}));
    WriteTextLine(work, "");
  }
  if (!run.NoSignature) WriteSignature(work);
  std::string work_host_path = work.host_path;
  if (!CloseText(work, &err)) FailIo(IoOperation::kWrite, err, work_host_path);

  ConsoleLine(run.ProgramName.view(), ": Tavorin(", run.CommandWord.view(), ") Send Procsess Now");
  const ShortText destination = Destination(run);
  bool queued = QueueArticle(run.RelayQueue, path, destination);
  // Once the pair is queued the run has succeeded: a work file that cannot
  // be deleted is said, not turned into a failure that a retry would repeat.
  if (!RemoveFile(path.view(), &err)) {
    ReportToStandardError(ProgramName().str() + ": warning: the work file " + HostPath(path.view()) +
                          " could not be deleted: " + std::strerror(err));
  }
  KeepWhenRunEnds(path.view());
  return queued ? Verdict::Run() : Verdict::Of(VerdictKind::kNothingQueued);
}
