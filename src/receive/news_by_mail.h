// A mail message in news-by-mail form turned back into the news article it
// carries: the mail header is dropped, every body line must start with "N",
// which is removed, and the lines are ended by LF as rnews takes them.
#pragma once

#include <string>
#include <string_view>

// False with the reason, a phrase for the sender's bounce, when the message is
// not in that form; then nothing of it may be fed to the news server. Lines
// may end with CR LF or LF; empty lines after the last body line (added by
// some transports) are dropped.
bool UnwrapNewsByMail(std::string_view message, std::string* article, std::string* why);
