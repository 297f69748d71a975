// Header lines whose encoded form is too long for one line of the tool's
// files (a long full name or organisation). The header is encoded by
// EncodeHeaderText and, when the result is longer than `limit`, folded from
// the ISO-2022-JP text of its runs: every run of
// two-byte text is carried by encoded-words of at most 70 characters, split
// between characters (each word leaves two-byte mode before its "?="), the
// words are separated by spaces, and the line is broken before a space so
// that each line holds at most 76 characters where the text allows it. A
// decoder joins the words again: nothing is lost.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/short_text.h"
#include "jtext/sjis_to_jis.h"

inline constexpr std::size_t kFoldedLineWidth = 76;   // a line that holds encoded-words
inline constexpr std::size_t kFoldedWordLength = 70;  // under the 75 of an encoded-word

// The encoded header: one line, exactly EncodeHeaderText's result, when it
// fits in `limit` bytes; otherwise the folded lines, each continuation line
// beginning with a space. Spaces that stand between two runs stay inside the
// words, so that readers show them. `substituted`, when given, gets the codes
// sent as 〓 appended, each once.
std::vector<std::string> EncodeHeaderLines(std::string_view header, std::string_view charset,
                                           std::size_t limit = ShortText::kCapacity,
                                           JisSubstitutions* substituted = nullptr);
