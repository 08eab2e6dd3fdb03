// Cookies as servers set them, one per input line: the line's first byte picks the address it
// comes from, the rest is "name<TAB>data" or, without a tab, "name=value" and attributes
// ("; path=...; domain=...; expires=...; max-age=...; secure"). After the lines the store must
// keep its rules (cookie_checks.h), and every call succeeds or refuses with invalid_argument.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cookie_checks.h"
#include "fuzz_check.h"
#include "platform/cookie_store.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  static const std::filesystem::path path = fuzz::ScratchDirectory() / "cookies.dat";
  std::filesystem::remove(path);
  CookieStore store(path);

  const std::vector<std::string>& urls = fuzz::CookieUrls();
  std::vector<std::string> used;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const std::string_view line = input.substr(0, input.find('\n'));
    input.remove_prefix(std::min(input.size(), line.size() + 1));
    if (line.empty()) continue;
    const std::string& url = urls[static_cast<unsigned char>(line[0]) % urls.size()];
    const std::string_view rest = line.substr(1);
    const std::size_t tab = rest.find('\t');
    const std::string_view name = tab == std::string_view::npos ? "" : rest.substr(0, tab);
    const std::string_view cookie = tab == std::string_view::npos ? rest : rest.substr(tab + 1);
    const std::error_code error =
        store.SetCookie(Text::FromGbk(url), Text::FromGbk(name), Text::FromGbk(cookie));
    FUZZ_CHECK(!error || error == std::errc::invalid_argument);
    used.push_back(url);
  }
  fuzz::CheckCookieStore(store, used);
  return 0;
}
