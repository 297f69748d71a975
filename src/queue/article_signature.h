// The article side of a signed control message: which header lines a signed
// article leaves out, the text the signature covers, and the X-PGP-Sig lines
// that carry it. News servers check the signature over that text, rebuilt
// from the article as they store it: the signed headers, in the listed order,
// each as "Name: value" with its continuation lines, then the body; every
// line ended by LF, trailing blanks and tabs removed. Header names are
// compared exactly as written, so the list spells each as the article does.
// Nothing here calls GnuPG: the signature arrives as bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A header line with no value ("Organization:" and blanks). A server that
// checks signatures refuses an article holding one, so a signed article
// leaves it out.
bool IsEmptyHeaderLine(std::string_view line);

// The signed headers' names as the article spells them (compared without
// regard to letter case; a missing one keeps its usual spelling), joined by
// commas: Subject, Control, Message-ID, Date, From, Sender, Approved,
// Newsgroups, then Cancel-Key, Injection-Date and Distribution, each when the
// article has it.
std::string SignedHeaderList(const std::vector<std::string>& header_lines);

// The start of the signed text: the X-Signed-Headers line, the listed headers
// and the empty line that ends them. header_lines are the article's header
// lines as written, without line ends; a line that starts with a blank or a
// tab continues the one before.
std::string SignedHeaderText(const std::vector<std::string>& header_lines, std::string_view list);

// Appends one body line of the signed text: trailing blanks and tabs removed, LF.
void AppendSignedLine(std::string& text, std::string_view line);

// The signed text as a stream for the signer and the check of a signature:
// `header_text` (SignedHeaderText), then each body line that `next_line`
// sets (it returns false after the last) in signed form, handed out in the
// pieces asked for; only a piece's worth is held at a time.
using NextBodyLine = std::function<bool(std::string& line)>;
std::function<std::size_t(char* buffer, std::size_t size)> SignedTextStream(std::string header_text,
                                                                            NextBodyLine next_line);

// The X-PGP-Sig header for a binary detached signature: "X-PGP-Sig: <version>
// <list>", then the signature in radix-64 on continuation lines of 64
// characters, then its "=" checksum line. Lines have no line ends.
std::vector<std::string> XPgpSigLines(std::string_view version, std::string_view list,
                                      std::string_view signature);

// The OpenPGP radix-64 checksum (CRC-24) of bytes.
unsigned long Crc24(std::string_view bytes);
