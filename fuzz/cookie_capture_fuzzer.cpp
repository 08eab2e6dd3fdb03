// A response's header text as the exchange hands it to the cookie store: the first input byte
// picks the address it came from, the rest is the header text (CR LF lines). The store must keep
// its rules (cookie_checks.h), and a header text without a line starting "Set-Cookie: " (in any
// case) stores nothing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "cookie_checks.h"
#include "fuzz_check.h"
#include "platform/ascii.h"
#include "platform/cookie_store.h"
#include "platform/url.h"
#include "scratch_dir.h"
#include "search/exchange_worker.h"

namespace vellora {
namespace {

bool HasSetCookieLine(const Text& header_text) {
  for (const Text& line : SplitText(header_text, Text::FromGbk("\r\n"))) {
    if (StartsWithNoCase(line.Bytes(), "Set-Cookie: ")) return true;
  }
  return false;
}

}  // namespace
}  // namespace vellora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  if (size < 1) return 0;
  static const std::filesystem::path path = fuzz::ScratchDirectory() / "cookies.dat";
  std::filesystem::remove(path);
  CookieStore& store = CookieStore::Process();
  store.Reopen(path);

  const std::string& url = fuzz::CookieUrls()[data[0] % fuzz::CookieUrls().size()];
  const Text header_text =
      Text::FromGbk(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  StoreCookies(header_text, ParseUrl(url).value());
  if (!HasSetCookieLine(header_text)) FUZZ_CHECK(store.Cookies().empty());
  fuzz::CheckCookieStore(store, {url});
  return 0;
}
