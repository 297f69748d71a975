#include "dos/dos_files.h"

#include <string>

#include "dos/dos_path.h"
#include "os/user_identity.h"

bool OpenDirectory(std::string_view dos_dir, Directory& dir, int* err) {
  return OpenHostDirectory(HostPath(dos_dir), dir, err);
}

bool OpenDirectoryFollowingLink(std::string_view dos_dir, Directory& dir, int* err) {
  return OpenHostDirectoryFollowingLink(HostPath(dos_dir), dir, err);
}

bool OpenDirectoryToSearch(std::string_view dos_dir, Directory& dir, int* err) {
  return OpenHostDirectoryToSearch(HostPath(dos_dir), dir, err);
}

bool OwnerOf(std::string_view dos_path, unsigned* uid) {
  const std::string host = HostPath(dos_path);
  return !host.empty() && OwnerOfHostPath(host, uid);
}

SecretFileResult ReadSecretFile(std::string_view dos_path, unsigned char* buffer, std::size_t capacity) {
  return ReadSecretHostFile(HostPath(dos_path), buffer, capacity);
}
