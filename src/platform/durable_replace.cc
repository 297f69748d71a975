/*
 * Creates and fills the temporary, closes it, renames it over the target and syncs the directory,
 * stopping at the first failed step and reporting that step with its errno.
 */
#include "platform/durable_replace.h"

#include "platform/queue_files.h"

ReplaceResult ReplaceDurably(std::string_view temporary, std::string_view target,
                             const std::function<void(TextFile&)>& write) {
  ReplaceResult result;
  TextFile file;
  if (!CreateTextForWriting(file, temporary, {.regular_only = true, .durable = true, .temporary = true},
                            &result.err)) {
    result.failed = ReplaceStep::kCreate;
    return result;
  }
  result.temporary_host = file.host_path;
  write(file);
  if (!CloseText(file, &result.err)) {
    RemoveQuietly(temporary);
    result.failed = ReplaceStep::kClose;
    return result;
  }
  if (!RenameOver(temporary, target, &result.err)) {
    RemoveQuietly(temporary);
    result.failed = ReplaceStep::kRename;
    return result;
  }
  // The target is already the new file here, so a failure leaves no temporary to remove.
  if (!SyncDirectoryOf(target, &result.err)) result.failed = ReplaceStep::kSyncDirectory;
  return result;
}
