// Test support: a second local user, for what another user of a shared
// machine can do. Created with useradd when the tests run as root (as CI
// does), removed with userdel when the object goes; otherwise unavailable,
// with the reason, and the test skips itself.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "support/skip.h"
#include "support/tool_runner.h"

class OtherUser {
 public:
  OtherUser();
  ~OtherUser();
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  bool available() const { return available_; }
  const std::string& name() const { return name_; }
  const std::string& why_not() const { return why_not_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // Runs `action` in a child process that has become this user; true when
  // the action returned true.
  bool As(const std::function<bool()>& action) const;

 private:
  std::string name_;
  bool available_ = false;
  std::string why_not_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// Runs the tool as `user` (cwd defaults to the site root) and returns what it did.
ToolResult RunToolAs(const OtherUser& user, const TempSite& site, ToolRun run);

// Skips the current test (SKIP_PROMISE), with the reason printed, when no second user can be made.
#define REQUIRE_OTHER_USER(user)                                        \
  do {                                                                  \
    if (!(user).available()) SKIP_PROMISE((user).why_not());            \
  } while (0)
