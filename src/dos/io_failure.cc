#include "dos/io_failure.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "dos/process_end.h"

namespace {

const char* OperationName(IoOperation op) {
  switch (op) {
    case IoOperation::kRead: return "reading";
    case IoOperation::kWrite: return "writing";
    case IoOperation::kDelete: return "deleting";
    case IoOperation::kRename: return "renaming";
    case IoOperation::kSync: return "flushing to disk";
    case IoOperation::kLock: return "locking";
  }
  return "using";
}

}  // namespace

int RuntimeCodeFor(IoOperation op, int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;
    case EMFILE: case ENFILE: return 4;
    case EROFS: return 150;
    case EPIPE: return 160;
    case EBADF:
      return op == IoOperation::kRead ? 104 : op == IoOperation::kWrite ? 105 : 6;
    case ENOMEM: return 203;
    default: break;
  }
  switch (op) {
    case IoOperation::kRead: return 100;
    case IoOperation::kWrite: case IoOperation::kSync: return 101;  // no space, size limit, I/O error
    case IoOperation::kDelete: case IoOperation::kRename: case IoOperation::kLock: return 5;
  }
  return 5;
}

void FailIo(IoOperation op, int err, std::string_view host_path) {
  int code = RuntimeCodeFor(op, err);
  std::string report = "run-time error " + std::to_string(code) + ": " + OperationName(op) + " ";
  report += host_path.empty() ? std::string("the console") : std::string(host_path);
  report += " failed: ";
  report += std::strerror(err);
  RaiseRuntimeError(code, report);
}
