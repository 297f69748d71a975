// A target article's Cancel-Lock, whatever it holds: its elements are words
// of the value (never empty, never holding white space or a comment's
// parenthesis), and checking a cancel's keys against them never fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compose/cancel_key.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> made;
    MakeCancelKeys({"fuzz secret"}, "", "<a@b>", &made);
    return made;
  }();
  const std::vector<std::string> locks = CancelLockElements(value);
  for (const std::string& lock : locks) {
    FUZZ_CHECK(!lock.empty());
    FUZZ_CHECK(lock.find_first_of(" \t\r\n(") == std::string::npos);
    FUZZ_CHECK(value.find(lock) != std::string_view::npos);
  }
  // Each word, as the elements of a lock list and as a list of keys.
  AnyKeyOpensALock(keys, locks);
  AnyKeyOpensALock(locks, {"sha256:x0JAxz+Ln+ZB2pC+uPKvcka6kfK5ojebnVxEosgOujQ="});
  return 0;
}
