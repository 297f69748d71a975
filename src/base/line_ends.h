// Line ends between the queue's text files (CR LF) and the Linux programs that
// take mail and news (LF).
#pragma once

#include <string>

// Turns every CR LF into LF, in place (a queued message can be large); a CR
// not followed by LF stays.
void ConvertToLfLineEnds(std::string& bytes);
