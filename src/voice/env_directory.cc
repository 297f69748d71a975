#include "voice/env_directory.h"

#include <optional>
#include <string>

#include "os/environment.h"

namespace {

// The variable's value as a directory prefix, whole (it may be longer than a DOS path).
std::string DirectoryPrefix(const char* name) {
  std::string value(EnvValue(name));
  for (char& c : value) {
    if (c == '/') c = '\\';
  }
  if (!value.empty() && value.back() != '\\') value += '\\';
  return value;
}

}  // namespace

ShortText EnvDirectory(const char* name) {
  // TMP's users refuse a work file path that does not fit (compose/work_file).
  return ShortText::Truncating(DirectoryPrefix(name));
}

bool EnvPath(const char* variable, std::string_view file, ShortText* path, std::size_t* length) {
  const std::string whole = DirectoryPrefix(variable) + std::string(file);
  *length = whole.size();
  const std::optional<ShortText> fits = ShortText::Fitting(whole);
  *path = fits.value_or(ShortText());
  return fits.has_value();
}
