#include "voice/end_mark_refusal.h"

namespace {

constexpr char kOf[] = " \x82\xcc";  //  の
constexpr char kTextAfterCtrlZ[] = " \x8ds\x96\xda\x82\xcc Ctrl-Z \x82\xcc\x8c\xe3\x82\xc9\x82\xdc\x82\xbe\x83" "e\x83L\x83X\x83g\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7.";  //  行目の Ctrl-Z の後にまだテキストがあります.
constexpr char kStandardInput[] = "\x95W\x8f\x80\x93\xfc\x97\xcd";  // 標準入力

}  // namespace

EndMarkRefusal EndMarkRefusalOf(const TextReader& file) {
  if (file.text_after_end_mark == 0) return {};
  return {file.standard ? std::string() : file.name, file.host_path, file.text_after_end_mark};
}

std::string EndMarkRefusal::RefusalLine() const { return TextAfterEndMarkRefusal(dos_path, line); }

std::string EndMarkRefusal::Report(std::string_view program) const {
  return std::string(program) + ": " + host_path + " line " + std::to_string(line) +
         ": text after Ctrl-Z (0x1A), which ends a file only at its end";
}

std::string TextAfterEndMarkRefusal(std::string_view dos_path, std::int64_t line) {
  std::string text = ": ";
  text += dos_path.empty() ? std::string_view(kStandardInput) : dos_path;
  text += kOf;
  text += " " + std::to_string(line) + kTextAfterCtrlZ;
  return text;
}
