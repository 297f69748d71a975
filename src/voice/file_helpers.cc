/*
 * Tests whether a file is present and builds failure reports; the errno overload passes strerror's
 * text to the other, which translates the DOS path to the host's.
 */
#include "voice/file_helpers.h"

#include <cstring>
#include <string>

#include "dos/dos_path.h"
#include "dos/file_ops.h"
#include "voice/program_name.h"

bool FileExists(const ShortText& path) { return FileIsPresentForWriting(path.view()); }

std::string FileFailureReport(std::string_view dos_path, int err) {
  return FileFailureReport(dos_path, std::string_view(std::strerror(err)));
}

std::string FileFailureReport(std::string_view dos_path, std::string_view why) {
  return ProgramName().str() + ": " + HostPath(dos_path) + ": " + std::string(why);
}
