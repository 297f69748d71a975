// Who runs the program: the real user id and its login name, and who owns a
// directory, for the rule that the operator is the user who runs the program.
#pragma once

#include <string>
#include <string_view>

struct RealUser {
  unsigned uid = 0;
  std::string login;  // empty when the user database names no one for the id
};
RealUser RealUserOfProcess();
// Its parts: the real user id (no lookup), and the login the user database
// gives a user id (empty when none).
unsigned RealUserId();
std::string LoginOf(unsigned uid);

// The user id of the login `login` in the user database; false when no user
// has that login name.
bool UidOfLogin(std::string_view login, unsigned* uid);

// The login name of `uid` for a report, or the number when no user has it.
std::string LoginOrNumber(unsigned uid);

// The owner's user id of the file or directory at the Linux path `host` (a
// link is not followed); false when it cannot be found.
bool OwnerOfHostPath(const std::string& host, unsigned* uid);
