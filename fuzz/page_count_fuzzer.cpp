// The page count a first page announces, as paging reads it. Besides the bounds: full-width
// digits, signs and points count as their half-width forms and a full-width space as a space,
// so the text with every ASCII character widened must give the same number.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "search/result_page.h"

namespace vellora {
namespace {

// Every printable ASCII character that starts a character in full width (GBK A3 xx), every
// space as the full-width space (A1 A1); the bytes of two-byte characters as they are.
Text Widened(const Text& text) {
  const std::string& bytes = text.Bytes();
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = CharLengthAt(bytes, i);
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (length == 1 && byte == ' ') {
      out += "\xA1\xA1";
    } else if (length == 1 && byte > ' ' && byte < 0x7F) {
      out += '\xA3';
      out += static_cast<char>(byte + 0x80);
    } else {
      out.append(bytes, i, length);
    }
    i += length;
  }
  return Text::FromGbk(std::move(out));
}

bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace
}  // namespace vellora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  const Text count = Text::FromGbk(std::string(reinterpret_cast<const char*>(data), size));
  const int last_page = LastResultPage(count);
  FUZZ_CHECK(last_page >= 1 && last_page <= kMaxResultPages);
  FUZZ_CHECK((last_page >= 2) == (TextToNumber(count) >= 2 && std::isfinite(TextToNumber(count))));

  const Text wide = Widened(count);
  FUZZ_CHECK(SameNumber(TextToNumber(wide), TextToNumber(count)));
  FUZZ_CHECK(LastResultPage(wide) == last_page);
  return 0;
}
