// Line ends between the queue's text files (CR LF) and the Linux programs that
// take mail and news (LF).
#pragma once

#include <string>
#include <string_view>

// The bytes with every CR LF turned into LF; a CR not followed by LF stays.
std::string WithLfLineEnds(std::string_view bytes);
