// City names percent-encoded for the site's query strings. The result is ASCII: "%" and two
// upper-case hexadecimal digits, letters, digits, the space, or a control byte outside the
// escape set (CR, LF and TAB are in it); decoded again it is the text's UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "platform/codepage.h"
#include "search/codecs.h"

namespace vellora {
namespace {

int UpperHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StaysAsItIs(unsigned char c) {
  const bool control = c < 0x20 || c == 0x7F;
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' ||
         (control && c != '\r' && c != '\n' && c != '\t');
}

// The bytes the encoding stands for; nothing when it holds anything but the forms above.
std::optional<std::string> Decoded(const std::string& encoded) {
  std::string bytes;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const auto c = static_cast<unsigned char>(encoded[i]);
    if (c != '%') {
      if (!StaysAsItIs(c)) return std::nullopt;
      bytes += static_cast<char>(c);
      continue;
    }
    if (i + 2 >= encoded.size()) return std::nullopt;
    const int high = UpperHexValue(encoded[i + 1]);
    const int low = UpperHexValue(encoded[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return bytes;
}

}  // namespace
}  // namespace vellora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  const std::string gbk(reinterpret_cast<const char*>(data), size);
  const Text encoded = UrlEncodeUtf8(Text::FromGbk(gbk));
  FUZZ_CHECK(Decoded(encoded.Bytes()) == Utf8FromGbk(gbk));
  return 0;
}
