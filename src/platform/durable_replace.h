// Replacing a file so that a crash at any moment leaves either the old file
// or the complete new one: the new text is written under a temporary name,
// put on disk, renamed over the target (in whatever letter case it exists),
// and the rename itself is put on disk.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/text_file.h"

// The step that failed; a temporary left by it has been removed.
enum class ReplaceStep { kNone, kCreate, kClose, kRename, kSyncDirectory };

struct ReplaceResult {
  ReplaceStep failed = ReplaceStep::kNone;
  int err = 0;                 // the errno of the failed step
  std::string temporary_host;  // the temporary's host path, for reports
  bool ok() const { return failed == ReplaceStep::kNone; }
};

// `write` fills the temporary; a failed write in it ends the process with its
// run-time error after the temporary is removed (CreateOptions::temporary).
ReplaceResult ReplaceDurably(std::string_view temporary, std::string_view target,
                             const std::function<void(TextFile&)>& write);
