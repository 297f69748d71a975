#include "queue/jis_writer.h"

#include <string>

#include "jtext/header_encoder.h"
#include "jtext/jis_line.h"
#include "jtext/sjis_to_jis.h"

void WriteJisLine(TextFile& file, const ShortText& line) { WriteTextLine(file, SjisToJis(line).view()); }

void WriteEncodedHeader(TextFile& file, const ShortText& header, const ShortText& charset) {
  WriteTextLine(file, EncodeHeaderText(header, charset).view());
}

void WriteWholeJisLine(TextFile& file, std::string_view ascii_prefix, const ShortText& line) {
  ShortText jis = SjisToJis(line);
  if (jis.size() < ShortText::kCapacity) {
    // The common case (a result short of 255 bytes is whole), without building the line twice.
    if (!ascii_prefix.empty()) WriteText(file, ascii_prefix);
    WriteTextLine(file, jis.view());
    return;
  }
  std::string whole(ascii_prefix);
  whole += SjisToJisWhole(line.view());
  WriteTextLine(file, whole);
}

std::string WholeJisLine(std::string_view ascii_prefix, const ShortText& line) {
  std::string whole(ascii_prefix);
  ShortText jis = SjisToJis(line);
  if (jis.size() < ShortText::kCapacity) {
    whole.append(jis.view());
  } else {
    whole += SjisToJisWhole(line.view());
  }
  return whole;
}
