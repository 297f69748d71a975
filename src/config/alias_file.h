// The operator's alias file VELK.RC in HOME ("alias <name> <value>" lines) and
// the site's organisation file ORGAN in the library directory.
#pragma once

#include "base/short_text.h"

// The value of the first alias named `name`, else of the first alias whose
// name begins with `name` (ignoring ASCII case; the value comes back
// lower-cased), or `name` itself. Spaces and tabs separate the fields;
// those at the end of a line are no part of the value.
ShortText ResolveAlias(const ShortText& name);

// The first line of <lib_dir>\ORGAN, or empty text (with a message) when it
// cannot be opened; *longer tells whether that line held more than 255 bytes.
ShortText ReadOrganization(const ShortText& lib_dir, bool* longer);
// <lib_dir>\ORGAN
ShortText OrganizationPath(const ShortText& lib_dir);
