// UnwrapNewsByMail with any message: never crashes; an accepted message gives
// an article of LF-ended lines, and wrapping that article again (N prefixes,
// CR LF ends) gives it back; a refused one gives no article and a reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "news/news_by_mail.h"
#include "support/fuzz_support.h"

namespace {

std::string Wrapped(std::string_view article) {
  std::string message = "From: fuzz@example\n\n";
  while (!article.empty()) {
    std::size_t lf = article.find('\n');
    message += "N" + std::string(article.substr(0, lf)) + "\r\n";
    article.remove_prefix(lf + 1);
  }
  return message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view message(reinterpret_cast<const char*>(data), size);
  std::string article, why;
  if (!UnwrapNewsByMail(message, &article, &why)) {
    FUZZ_CHECK(article.empty());
    FUZZ_CHECK(!why.empty());
    return 0;
  }
  FUZZ_CHECK(!article.empty() && article.back() == '\n');
  FUZZ_CHECK(article.size() < message.size());
  std::string again, why_again;
  FUZZ_CHECK(UnwrapNewsByMail(Wrapped(article), &again, &why_again));
  FUZZ_CHECK(again == article);
  return 0;
}
