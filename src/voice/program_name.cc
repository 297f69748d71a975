#include "voice/program_name.h"

#include "base/text_helpers.h"
#include "os/environment.h"

ShortText ProgramNameOf(const ShortText& path) {
  ShortText name = LowerAscii(path);
  char* p = name.MutableData();
  bool colon_done = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (p[i] == '/') p[i] = '\\';
    if (p[i] == ':' && !colon_done) {
      p[i] = '\\';
      colon_done = true;
    }
  }
  // The "." cut applies to the base name only, so a dotted directory
  // (~/.local/bin, C:\NEWS.V2) does not cut the name.
  std::size_t slash = name.view().rfind('\\');
  if (slash != std::string_view::npos) name = ShortText::Truncating(name.view().substr(slash + 1));
  if (std::size_t dot = name.Pos('.')) name = name.Cut(dot - 1);
  return name;
}

ShortText ProgramName() { return ProgramNameOf(ShortText::Truncating(ProgramPath())); }
