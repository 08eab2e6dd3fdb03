// A cookie file as the store reads it at start: each line that parses as a Netscape cookie line
// reads back as the same cookie from the line written for it, and the store loads only such
// cookies, each once, with an expiry that has not passed, within its caps.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/cookie_store.h"
#include "platform/safe_file.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  std::vector<Cookie> parsed;
  for (std::string_view rest = file; !rest.empty();) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (const std::optional<Cookie> cookie = ParseNetscapeLine(line)) {
      FUZZ_CHECK(ParseNetscapeLine(NetscapeLine(*cookie)) == cookie);
      parsed.push_back(*cookie);
    }
  }

  static const std::filesystem::path path = fuzz::ScratchDirectory() / "cookies.dat";
  FUZZ_CHECK(!WriteFileAtomically(path, file));
  const CookieStore store(path);
  const std::vector<Cookie> loaded = store.Cookies();
  FUZZ_CHECK(loaded.size() <= CookieStore::kMaxCookies);
  const std::time_t now = std::time(nullptr);
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    const Cookie& cookie = loaded[i];
    FUZZ_CHECK(cookie.expires != 0 && cookie.expires > now - 5);
    FUZZ_CHECK(std::find(parsed.begin(), parsed.end(), cookie) != parsed.end());
    for (std::size_t j = i + 1; j < loaded.size(); ++j) {
      const Cookie& other = loaded[j];
      FUZZ_CHECK(cookie.name != other.name || cookie.domain != other.domain ||
                 cookie.path != other.path);
    }
  }
  return 0;
}
