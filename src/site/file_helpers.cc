/*
 * Tells whether a DOS-style path is present, and words a failure from the host path and the
 * strerror text.
 */
#include "site/file_helpers.h"

#include <cstring>
#include <string>

#include "platform/dos_path.h"
#include "platform/file_ops.h"

bool FileExists(const ShortText& path) { return FileIsPresentForWriting(path.view()); }

std::string FileFailureReport(std::string_view dos_path, int err) {
  return HostPath(dos_path) + ": " + std::strerror(err);
}
