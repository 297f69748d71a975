#include "site/file_helpers.h"

#include <cstring>
#include <string>

#include "base/exit_codes.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/file_ops.h"
#include "platform/process_end.h"
#include "platform/stderr_report.h"
#include "site/program_name.h"

bool FileExists(const ShortText& path) { return FileIsPresentForWriting(path.view()); }

std::string FileFailureReport(std::string_view dos_path, int err) {
  return HostPath(dos_path) + ": " + std::strerror(err);
}

void FailWithFileMessage(const ShortText& path, const char* ending, int err) {
  ConsoleLine(ProgramName().view(), ": ", path.view(), ending);
  ReportToStandardError(FileFailureReport(path.view(), err));
  EndProcess(kExitFileFailure);
}

void OpenForReading(TextFile& file, const ShortText& path) {
  int err = 0;
  if (!OpenTextForReading(file, path.view(), &err)) FailWithFileMessage(path, kCannotOpenText, err);
}

void CloseChecked(TextFile& file, const ShortText& path) {
  int err = 0;
  if (!CloseText(file, &err)) FailWithFileMessage(path, kCannotCloseText, err);
}
