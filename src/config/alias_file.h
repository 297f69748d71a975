// The operator's alias file VELK.RC in HOME ("alias <name> <value>" lines) and
// the site's organisation file ORGAN in the library directory.
#pragma once

#include <string>

#include "base/short_text.h"
#include "voice/end_mark_refusal.h"
#include "voice/reporter.h"

// What a reading has to tell besides its value: a line for the console
// (Shift-JIS) and a report for standard error, each whole and empty when
// there is nothing to tell, and a Ctrl-Z with text after it, which refuses
// the run. The caller says them or refuses; nothing here prints.
struct ReadingNotice {
  std::string console_line;
  std::string error_line;
  EndMarkRefusal refusal;
};

// The value of the first alias named `name`, else of the first alias whose
// name begins with `name` (ignoring ASCII case; the value comes back
// lower-cased), or `name` itself. Spaces and tabs separate the fields;
// those at the end of a line are no part of the value. A file that cannot be
// opened gives `name` and the notice "VELK.RC が読めません." (with the
// system's reason unless the file is not there at all).
ShortText ResolveAlias(const ShortText& name, ReadingNotice* notice);

// The first line of <lib_dir>\ORGAN, or empty text (with a notice naming the
// file) when it cannot be opened; *longer tells whether that line held more
// than 255 bytes.
// Its warnings as the operator's text go to `reporter`.
ShortText ReadOrganization(const ShortText& lib_dir, bool* longer, ReadingNotice* notice, Reporter& reporter);
// <lib_dir>\ORGAN
ShortText OrganizationPath(const ShortText& lib_dir);
