// ASCII letter case, the only case the tool knows: DOS names, header names
// and option words compare without it. Every other byte, including the second
// byte of a Shift-JIS character that happens to be a letter, is mapped like
// any byte: 0x83 0x41 lower-cases to 0x83 0x61.
#pragma once

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }
