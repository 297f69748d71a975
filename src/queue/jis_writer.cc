#include "queue/jis_writer.h"

#include <string>

#include "jtext/header_encoder.h"
#include "jtext/jis_line.h"

void WriteJisLine(TextFile& file, const ShortText& line, JisSubstitutions* substituted) {
  WriteTextLine(file, SjisToJis(line, substituted).view());
}

void WriteEncodedHeader(TextFile& file, const ShortText& header, const ShortText& charset) {
  WriteTextLine(file, EncodeHeaderText(header, charset).view());
}

void WriteWholeJisLine(TextFile& file, std::string_view ascii_prefix, const ShortText& line,
                       JisSubstitutions* substituted) {
  // The common case (the whole line fits one conversion), without building the line twice.
  const std::size_t before = substituted ? substituted->codes.size() : 0;
  std::size_t used = 0;
  ShortText jis = SjisToJis(line, substituted, &used);
  if (used == line.size()) {
    WriteTextLine(file, ascii_prefix, jis.view());
    return;
  }
  if (substituted) substituted->codes.resize(before);  // converted again below
  std::string whole(ascii_prefix);
  whole += SjisToJisWhole(line.view(), substituted);
  WriteTextLine(file, whole);
}

std::string WholeJisLine(std::string_view ascii_prefix, const ShortText& line, JisSubstitutions* substituted) {
  std::string whole(ascii_prefix);
  const std::size_t before = substituted ? substituted->codes.size() : 0;
  std::size_t used = 0;
  ShortText jis = SjisToJis(line, substituted, &used);
  if (used == line.size()) {
    whole.append(jis.view());
  } else {
    if (substituted) substituted->codes.resize(before);  // converted again below
    whole += SjisToJisWhole(line.view(), substituted);
  }
  return whole;
}
