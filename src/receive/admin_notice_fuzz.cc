// AdminNotice with any article: never crashes, and the mail is well-formed
// UTF-8 whose header is the fixed one (To, Subject, MIME lines) followed by
// one empty line: nothing of the article adds a header line or breaks one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8_sequence.h"
#include "receive/admin_notice.h"
#include "support/fuzz_support.h"

namespace {

bool WellFormed(std::string_view s) {
  const char* p = s.data();
  const char* stop = p + s.size();
  while (p < stop) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    const std::size_t n = Utf8SequenceLength(p, stop);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view article(reinterpret_cast<const char*>(data), size);
  const std::string command = CommandForAPerson(article);
  const std::string mail = AdminNotice(article, command.empty() ? "addme" : command, "usenet");
  FUZZ_CHECK(WellFormed(mail));
  FUZZ_CHECK(mail.find('\r') == std::string::npos);
  const std::size_t end = mail.find("\n\n");
  FUZZ_CHECK(end != std::string::npos);
  std::size_t lines = 0;
  for (std::size_t i = 0; i < end; ++i) lines += mail[i] == '\n';
  FUZZ_CHECK(lines == 5);  // six lines: To, Subject, MIME-Version, Content-Type and -Transfer-Encoding, Auto-Submitted
  FUZZ_CHECK(mail.starts_with("To: usenet\nSubject: "));
  FUZZ_CHECK(WellFormed(Iso2022JpToUtf8(article)));
  return 0;
}
