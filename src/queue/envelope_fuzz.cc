// ParseEnvelope with any bytes, for both queue layouts (the first input byte
// chooses): never crashes; an accepted envelope holds two addresses that an
// independent regular expression also calls plain, so neither can be read as
// an option, hold a blank, a comma, a bracket or a control byte; a refusal
// always says why.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

#include "queue/envelope.h"
#include "support/fuzz_support.h"

namespace {

bool ReferencePlain(const std::string& address) {
  static const std::regex plain(
      "[A-Za-z0-9!#$%&'*+/=?^_`{|}~][A-Za-z0-9!#$%&'*+/=?^_`{|}~-]*(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
      "@[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*");
  return address.size() <= 64 + 1 + 253 && std::regex_match(address, plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  QueueKind kind = (input[0] & 1) ? QueueKind::kRelay : QueueKind::kMail;
  input.remove_prefix(1);
  Envelope envelope;
  std::string why;
  if (ParseEnvelope(kind, input, &envelope, &why)) {
    FUZZ_CHECK(ReferencePlain(envelope.sender));
    FUZZ_CHECK(ReferencePlain(envelope.recipient));
    FUZZ_CHECK(input.find(envelope.sender) != std::string_view::npos);
    FUZZ_CHECK(input.find(envelope.recipient) != std::string_view::npos);
  } else {
    FUZZ_CHECK(!why.empty());
    for (char c : why) FUZZ_CHECK(c >= 0x20 && c < 0x7f);
  }
  return 0;
}
