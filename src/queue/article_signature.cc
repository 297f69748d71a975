#include "queue/article_signature.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "base/ascii_case.h"
#include "base/base64.h"

namespace {

constexpr const char* kSignedHeaders[] = {"Subject", "Control", "Message-ID", "Date",
                                          "From",    "Sender",  "Approved",   "Newsgroups"};
// Signed when the article has them: the key of a cancel, the moment the
// article was queued (so that a copy sent again later shows its age), and
// where it may go.
constexpr const char* kSignedWhenPresent[] = {"Cancel-Key", "Injection-Date", "Distribution"};

// White space as the server's header reader counts it: a word ends at one, a
// line that starts with one continues the header before.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n'; }

// A header line's name and value as a server reads them: the first word, when
// it ends with ":" and a blank or tab follows, and at least one byte after
// that. False for anything else.
bool SplitHeaderLine(std::string_view line, std::string_view* name, std::string_view* value) {
  std::size_t end = 0;
  while (end < line.size() && !IsSpace(line[end])) ++end;
  if (end < 2 || line[end - 1] != ':' || end + 1 >= line.size() || !IsBlank(line[end])) return false;
  *name = line.substr(0, end - 1);
  *value = line.substr(end + 1);
  return true;
}

void RemoveTrailingBlanks(std::string_view& line) {
  line = WithoutTrailingBlanks(line);
}

}  // namespace

bool IsEmptyHeaderLine(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && !IsSpace(line[end])) ++end;
  if (end < 2 || line[end - 1] != ':') return false;
  for (std::size_t i = end; i < line.size(); ++i) {
    if (!IsBlank(line[i])) return false;
  }
  return true;
}

std::string SignedHeaderList(const std::vector<std::string>& header_lines) {
  std::string list;
  auto spelling_of = [&](std::string_view wanted, bool* present) {
    for (const std::string& line : header_lines) {
      std::string_view name, value;
      if (SplitHeaderLine(line, &name, &value) && EqualIgnoringAsciiCase(name, wanted)) {
        *present = true;
        return name;
      }
    }
    *present = false;
    return wanted;
  };
  bool present = false;
  for (const char* wanted : kSignedHeaders) {
    std::string_view spelling = spelling_of(wanted, &present);
    if (!list.empty()) list += ',';
    list += spelling;
  }
  for (const char* wanted : kSignedWhenPresent) {
    std::string_view spelling = spelling_of(wanted, &present);
    if (present) (list += ',') += spelling;
  }
  return list;
}

std::string SignedHeaderText(const std::vector<std::string>& header_lines, std::string_view list) {
  // The last line of a name wins, with the lines that continue it.
  std::map<std::string, std::string, std::less<>> values;
  std::string* current = nullptr;
  for (const std::string& line : header_lines) {
    std::string_view name, value;
    if (!line.empty() && IsSpace(line[0])) {
      if (current) (*current += '\n') += line;
    } else if (SplitHeaderLine(line, &name, &value)) {
      current = &values[std::string(name)];
      current->assign(value);
    }
  }
  std::string raw = "X-Signed-Headers: ";
  raw.append(list);
  raw += '\n';
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view name = list.substr(start, comma - start);
    raw.append(name);
    raw += ": ";
    auto found = values.find(name);
    // A value of "0" counts as none where the signature is checked.
    if (found != values.end() && found->second != "0") raw += found->second;
    raw += '\n';
    start = comma + 1;
  }
  std::string text;
  std::string_view rest = raw;
  while (!rest.empty()) {
    std::size_t lf = rest.find('\n');
    AppendSignedLine(text, rest.substr(0, lf));
    rest.remove_prefix(lf + 1);
  }
  text += '\n';
  return text;
}

void AppendSignedLine(std::string& text, std::string_view line) {
  RemoveTrailingBlanks(line);
  text.append(line);
  text += '\n';
}

std::vector<std::string> XPgpSigLines(std::string_view version, std::string_view list,
                                      std::string_view signature) {
  std::vector<std::string> lines;
  lines.push_back("X-PGP-Sig: " + std::string(version) + " " + std::string(list));
  const std::string radix = Base64(signature);
  for (std::size_t at = 0; at < radix.size(); at += 64) lines.push_back("\t" + radix.substr(at, 64));
  const unsigned long crc = Crc24(signature);
  const char crc_bytes[3] = {static_cast<char>(crc >> 16), static_cast<char>(crc >> 8), static_cast<char>(crc)};
  lines.push_back("\t=" + Base64(std::string_view(crc_bytes, 3)));
  return lines;
}

unsigned long Crc24(std::string_view bytes) {
  unsigned long crc = 0xB704CEul;
  for (char c : bytes) {
    crc ^= static_cast<unsigned long>(static_cast<unsigned char>(c)) << 16;
    for (int bit = 0; bit < 8; ++bit) {
      crc <<= 1;
      if (crc & 0x1000000ul) crc ^= 0x1864CFBul;
    }
  }
  return crc & 0xFFFFFFul;
}

std::function<std::size_t(char* buffer, std::size_t size)> SignedTextStream(std::string header_text,
                                                                            NextBodyLine next_line) {
  struct State {
    std::string pending;
    std::size_t taken = 0;
    bool ended = false;
    std::string line;
    NextBodyLine next;
  };
  auto state = std::make_shared<State>();
  state->pending = std::move(header_text);
  state->next = std::move(next_line);
  return [state](char* buffer, std::size_t size) {
    State& s = *state;
    s.pending.erase(0, s.taken);
    s.taken = 0;
    while (s.pending.size() < size && !s.ended) {
      if (s.next(s.line)) AppendSignedLine(s.pending, s.line);
      else s.ended = true;
    }
    const std::size_t n = s.pending.size() < size ? s.pending.size() : size;
    std::memcpy(buffer, s.pending.data(), n);
    s.taken = n;
    return n;
  };
}
