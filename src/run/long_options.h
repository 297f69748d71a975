// The options written as "--name" (a value after them, or joined by "="):
// how a newgroup describes its group, what a checkgroups says of its list,
// and whether the run only shows what it would queue.
#pragma once

#include <string>
#include <vector>

struct LongOptions {
  bool description_given = false;
  std::string description;          // --description, as the body carries it (Shift-JIS)
  bool moderated = false;           // --moderated
  std::string serial;               // --serial: digits ("auto" gives the site's next number)
  bool serial_auto = false;         // --serial auto: the number is stored once the list is queued
  std::vector<std::string> scopes;  // --scope, in the order given
  bool dry_run = false;             // --dry-run
};
