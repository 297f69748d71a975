// NETWORK.DEF, the site definition file: entries "kind name value" separated
// by blanks, "#" lines are comments. Every lookup finds, opens, reads and
// closes the file afresh; nothing is cached, so an operator's edit takes effect
// at the next lookup.
#pragma once

#include "base/short_text.h"

// The path to read ($ETC\NETWORK.DEF, else \ETC\NETWORK.DEF, then
// \NETWORK.DEF), or empty text when none exists.
ShortText FindSiteDefinition();
// The path to read; prints the help text and ends with code 5 when none exists.
ShortText LocateSiteDefinition();

// The processed value of the first entry whose kind equals `kind` and whose
// name field contains `name` (ContainsText), or empty text.
ShortText LookupSiteEntry(const ShortText& kind, const ShortText& name, bool* found = nullptr);

// One line of the file split into its fields; kind is empty for comments.
struct SiteEntryFields {
  ShortText kind, name, value;
};
SiteEntryFields SplitSiteEntry(ShortText line);

ShortText SiteHostname();
ShortText SiteDomainname();
// The site's own name: host "." domain ("." when the file names neither).
ShortText SiteName();
ShortText SpoolDir();
ShortText NewsDir();
ShortText LibDir();
ShortText NewsUser();
ShortText IdListFile();
// The key that signs every control message (a user id or fingerprint); empty: none are signed.
ShortText PgpSigner(bool* configured = nullptr);
