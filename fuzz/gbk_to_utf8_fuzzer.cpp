// GBK to UTF-8 and UTF-16, as every text leaves for the site, a window or a UTF-8 INI file: any
// bytes give well-formed UTF-8, the two conversions agree, and the result converts back to a
// GBK text that round-trips exactly (GBK -> UTF-8 -> GBK -> UTF-8).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "pages.h"
#include "platform/codepage.h"
#include "platform/text.h"
#include "search/codecs.h"

namespace vellora {
namespace {

bool IsWellFormedUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sample_site::Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace
}  // namespace vellora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  const std::string_view gbk(reinterpret_cast<const char*>(data), size);
  const std::string utf8 = Utf8FromGbk(gbk);
  FUZZ_CHECK(IsWellFormedUtf8(utf8));
  FUZZ_CHECK(AnsiToUtf8(Text::FromGbk(gbk)) == utf8);

  const std::u16string utf16 = Utf16FromGbk(gbk);
  FUZZ_CHECK(utf16.size() <= gbk.size());
  FUZZ_CHECK(GbkFromUtf16(utf16) == GbkFromUtf8(utf8));

  // The text as GBK writes it: the same characters, each in its one form.
  const std::string canonical = GbkFromUtf8(utf8);
  FUZZ_CHECK(Utf8FromGbk(canonical) == utf8);
  FUZZ_CHECK(GbkFromUtf8(Utf8FromGbk(canonical)) == canonical);
  FUZZ_CHECK(canonical.size() <= gbk.size());
  return 0;
}
