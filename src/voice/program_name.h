// The program's own name: the base name of the path it was started by,
// lower-cased, without extension (C:\BIN\TAVORIN.EXE and ~/.local/bin/tavorin
// both give tavorin). It prefixes console lines, names the work file and is the
// local part of the queue sender.
#pragma once

#include "base/short_text.h"

ShortText ProgramNameOf(const ShortText& path);
ShortText ProgramName();

// The console lines and the work file use the name's first 8 bytes.
inline constexpr std::size_t kProgramNameCapacity = 8;
inline ShortText ConsoleProgramName() { return ProgramName().Cut(kProgramNameCapacity); }
