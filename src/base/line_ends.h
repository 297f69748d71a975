// Line ends between the queue's text files (CR LF) and the Linux programs that
// take mail and news (LF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Turns every CR LF into LF, in place (a queued message can be large); a CR
// not followed by LF stays.
void ConvertToLfLineEnds(std::string& bytes);

// The line of `text` that starts at *at, ended by LF or the end of the text,
// without its LF and a CR before it; *at moves past it. Called while
// *at < text.size().
std::string_view NextLine(std::string_view text, std::size_t* at);
