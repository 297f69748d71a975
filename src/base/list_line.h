// A quick look at one line of a checkgroups list, for the lines a list is
// made of: a group a server creates, blanks, a description. It accepts no
// line the full rules (base/newsgroup_name, base/group_name_rules, the list's
// own line rules) would refuse, and leaves every line it cannot judge at a
// glance to them, so a caller asks it first and the full rules only when it
// answers 0.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/simd_level.h"

// The size of the group at the start of `line` when the line certainly is a
// good list line for a group a server creates: a newsgroup name of lower-case
// letters, digits, "+", "-", "_" and single dots, none of its components
// empty, all digits, "all" or "ctl", at most ten components, not a name or a
// hierarchy a server keeps (control, junk, poster, to, example), ended by a
// blank within the first 64 bytes; then blanks and, within those 64 bytes, the
// first byte of a description that is no digit (an active file's line has
// numbers there). 0 when the line needs the full rules.
std::size_t PlainListLineGroup(std::string_view line);

// The same at a given kernel level, for the tests that hold each level
// against the plain one.
std::size_t PlainListLineGroupAt(SimdLevel level, std::string_view line);
