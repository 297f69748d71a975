#include "queue/jis_writer.h"

#include "jtext/header_encoder.h"
#include "jtext/sjis_to_jis.h"

void WriteJisLine(TextFile& file, const ShortText& line) { WriteTextLine(file, SjisToJis(line).view()); }

void WriteEncodedHeader(TextFile& file, const ShortText& header, const ShortText& charset) {
  WriteTextLine(file, EncodeHeaderText(header, charset).view());
}
