// Queue numbers: <SpoolDir>\mqueue\sequence.seq holds the number of the last
// message queued (into either queue). Numbers run from 1 to 99,999,999 and
// wrap to 1.
#pragma once

#include "base/short_text.h"

ShortText SequenceFilePath();
ShortText ReadSequence();                    // first line, or "1" when the file cannot be opened
ShortText NextSequence(const ShortText& text);
void WriteSequence(const ShortText& number);  // replaces the file atomically; silent when refused
