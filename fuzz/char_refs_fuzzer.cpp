// Flight texts with decimal character references, as DecodeCharRefs reads them, and the script
// escapes it evaluates. A text without "&#" loses only its semicolons and blanks; "&#N;" for a
// 16-bit N gives the character GBK has for U+N; nothing the decoder gives holds a blank.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/codepage.h"
#include "search/codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  const Text text = Text::FromGbk(std::string(reinterpret_cast<const char*>(data), size));
  const Text decoded = DecodeCharRefs(text);
  FUZZ_CHECK(RemoveBlanks(decoded) == decoded);
  if (FindText(text, Text::FromGbk("&#")) == -1) {
    FUZZ_CHECK(decoded == RemoveBlanks(RemoveText(text, Text::FromGbk(";"))));
  }

  if (size >= 2) {
    const auto unit = static_cast<char16_t>(data[0] | data[1] << 8);
    const Text reference = Text::FromGbk("&#" + std::to_string(unit) + ";");
    const Text expected =
        unit == 0 ? Text() : RemoveBlanks(Text::FromGbk(GbkFromUtf16(std::u16string(1, unit))));
    FUZZ_CHECK(DecodeCharRefs(reference) == expected);
  }

  EvalCharEscape(text);
  return 0;
}
