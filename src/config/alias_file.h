// The operator's alias file VELK.RC in HOME ("alias <name> <value>" lines) and
// the site's organisation file ORGAN in the library directory.
#pragma once

#include "base/short_text.h"

// The value of the first alias whose name begins with `name` (ignoring ASCII
// case; the value comes back lower-cased), or `name` itself.
ShortText ResolveAlias(const ShortText& name);

// The first line of <LibDir>\ORGAN, or empty text (with a message) when it
// cannot be opened.
ShortText ReadOrganization();
