// Any bytes as one line of a checkgroups list: the list, which judges most
// lines by a quick look (base/list_line), takes exactly the lines the full
// rules take and gives the same reason for the rest; a line the quick look
// takes is good, and its group ends at the line's first blank.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/list_line.h"
#include "base/simd_level.h"
#include "compose/group_messages.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::string fault = CheckgroupsLineFault(line);
  CheckgroupsList list({});
  FUZZ_CHECK(list.NextLineFault(line) == fault);
  const std::size_t blank = line.find_first_of(" \t");
  for (SimdLevel level : AvailableSimdLevels()) {
    const std::size_t group = PlainListLineGroupAt(level, line);
    FUZZ_CHECK(group == PlainListLineGroupAt(SimdLevel::kScalar, line));
    FUZZ_CHECK(group == 0 || (fault.empty() && group == blank));
  }
  return 0;
}
