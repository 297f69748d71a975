// The syntax of a newsgroup name: components of ASCII letters, digits, "+",
// "-" and "_", separated by single dots; no component empty, none made of
// digits alone. Servers refuse or mangle any other name, so nothing that
// names a group (a command's argument, a checkgroups line) goes out without
// passing here.
#pragma once

#include <string>
#include <string_view>

// The rule in words, for a refusal.
inline constexpr char kNewsgroupNameRule[] =
    "a newsgroup name is components of ASCII letters, digits, \"+\", \"-\" and \"_\" separated by single dots, "
    "none empty, none all digits";

// Why `name` is no newsgroup name ("it is empty", "a component is empty",
// "component \"123\" is all digits", "it holds the byte 0x20"), or empty text
// when it is one.
std::string NewsgroupNameFault(std::string_view name);

inline bool IsNewsgroupName(std::string_view name) { return NewsgroupNameFault(name).empty(); }
