// Base64 (the alphabet A-Z a-z 0-9 + /, "=" padding, no line breaks): the
// encoded-words of header lines and the armoured signature both use it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The characters the encoding of `size` bytes takes.
constexpr std::size_t Base64Size(std::size_t size) { return (size + 2) / 3 * 4; }

// Writes the encoding of `bytes` (Base64Size(bytes.size()) characters) to `out`
// and returns how many it wrote.
std::size_t EncodeBase64(std::string_view bytes, char* out);
// EncodeBase64 appended to `out`.
void AppendBase64(std::string& out, std::string_view bytes);
std::string Base64(std::string_view bytes);

// The bytes `text` encodes, appended to `out`; reading stops at the first "=".
// False, with what came before it appended, at a character outside the alphabet.
bool DecodeBase64(std::string_view text, std::string& out);
