// Fuzz support: a failed property aborts with a short report, so libFuzzer
// keeps the input; file-based targets get a private temporary site root.
// Only the *_fuzz.cc targets and the references in jis_reference.h include this.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#define FUZZ_CHECK(cond)                                                              \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

namespace fuzz {

// A temporary directory set as TAVORIN_ROOT for the whole run, removed at exit;
// in memory (/dev/shm) where there is one, since every input is a file.
inline const std::string& SiteRoot() {
  static const std::string root = [] {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    std::string pattern = (base / "tavorin-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    setenv("TAVORIN_ROOT", pattern.c_str(), 1);
    static std::string for_cleanup = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(for_cleanup, ignored);
    });
    return pattern;
  }();
  return root;
}

// Writes `bytes` to <root>/<rel> as a new file (removing the old one first
// spares the file system the flush that truncating a file may cost).
inline void WriteSiteFile(const std::string& rel, std::string_view bytes) {
  std::filesystem::path path = std::filesystem::path(SiteRoot()) / rel;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::remove(path, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

// The lines a text reader must yield, as plainly as possible: CR LF, CR and LF
// each end a line, Ctrl-Z ends the text, a text that ends without a line end
// still has its last line, each line keeps its first 255 bytes, and a UTF-8
// byte-order mark at the start is no part of the text.
inline std::vector<std::string> ReferenceLines(std::string_view bytes, std::size_t keep = 255) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::size_t stop = bytes.find('\x1a');
  if (stop != std::string_view::npos) bytes = bytes.substr(0, stop);
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t end = i;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    lines.emplace_back(bytes.substr(i, std::min<std::size_t>(end - i, keep)));
    if (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n') ++end;
    i = end + 1;
  }
  return lines;
}

inline std::string AsciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

}  // namespace fuzz
