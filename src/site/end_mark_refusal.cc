/*
 * Installs a handler that ends the run as soon as a text reader reports text after a Ctrl-Z. The
 * handler prints the refusal and ": end" on the console, writes the host path and line to standard
 * error, and ends the process, so control never goes back to the reader.
 */
#include "site/end_mark_refusal.h"

#include "base/exit_codes.h"
#include "platform/console.h"
#include "platform/process_end.h"
#include "platform/stderr_report.h"
#include "platform/text_reader.h"
#include "site/program_name.h"

namespace {

constexpr char kOf[] = " \x82\xcc";  //  の
// The literal is split before "e" because "e" is a hex digit and would otherwise be read as part
// of the \x83 escape.
constexpr char kTextAfterCtrlZ[] = " \x8ds\x96\xda\x82\xcc Ctrl-Z \x82\xcc\x8c\xe3\x82\xc9\x82\xdc\x82\xbe\x83" "e\x83L\x83X\x83g\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7.";  //  行目の Ctrl-Z の後にまだテキストがあります.
constexpr char kStandardInput[] = "\x95W\x8f\x80\x93\xfc\x97\xcd";  // 標準入力

[[noreturn]] void Refuse(const TextReader& file, std::int64_t line) {
  const ShortText program = ConsoleProgramName();
  // An empty path makes TextAfterEndMarkRefusal name standard input.
  const std::string_view dos_path = file.standard ? std::string_view() : std::string_view(file.name);
  ConsoleLine(program.view(), TextAfterEndMarkRefusal(dos_path, line));
  ConsoleLine(program.view(), ": end");
  ReportToStandardError(ProgramName().str() + ": " + file.host_path + " line " + std::to_string(line) +
                        ": text after Ctrl-Z (0x1A), which ends a file only at its end");
  EndProcess(kExitRefused);
}

}  // namespace

void RefuseTextAfterEndMarks() { SetTextAfterEndMarkHandler(Refuse); }

std::string TextAfterEndMarkRefusal(std::string_view dos_path, std::int64_t line) {
  std::string text = ": ";
  text += dos_path.empty() ? std::string_view(kStandardInput) : dos_path;
  text += kOf;
  text += " " + std::to_string(line) + kTextAfterCtrlZ;
  return text;
}
