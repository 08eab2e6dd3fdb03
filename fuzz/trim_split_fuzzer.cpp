// Trimming and splitting GBK texts. Input: a separator length byte, the separator, the text.
// TrimBlanks takes only blanks away, from the ends, and trims nothing more when run again;
// SplitText's pieces joined by the separator give the text back (less a separator that ends
// it), and no piece holds the separator.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/text.h"

namespace vellora {
namespace {

Text Joined(const std::vector<Text>& pieces, const Text& separator) {
  Text all;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) all += separator;
    all += pieces[i];
  }
  return all;
}

// Whether the walk over the text's characters ends on a lead byte of its own: such a separator
// takes the first byte of a character and leaves its second to the next piece.
bool EndsInLoneLeadByte(const std::string& text) {
  std::size_t i = 0;
  std::size_t last = 0;
  for (; i < text.size(); i += CharLengthAt(text, i)) last = i;
  return !text.empty() && CharLengthAt(text, last) == 1 &&
         IsLeadByte(static_cast<unsigned char>(text[last]));
}

}  // namespace
}  // namespace vellora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  if (size < 1) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t separator_size = std::min<std::size_t>(data[0] % 8, bytes.size());
  const Text separator = Text::FromGbk(bytes.substr(0, separator_size));
  const Text text = Text::FromGbk(bytes.substr(separator_size));

  const Text trimmed = TrimBlanks(text);
  FUZZ_CHECK(TrimBlanks(trimmed) == trimmed);
  FUZZ_CHECK(RemoveBlanks(trimmed) == RemoveBlanks(text));
  FUZZ_CHECK(text.Bytes().find(trimmed.Bytes()) != std::string::npos);
  if (RemoveBlanks(text) == text) FUZZ_CHECK(trimmed == text);

  const std::vector<Text> pieces = SplitText(text, separator);
  const Text joined = Joined(pieces, separator);
  FUZZ_CHECK(joined == text || joined + separator == text);
  if (!separator.Empty() && !EndsInLoneLeadByte(separator.Bytes())) {
    for (const Text& piece : pieces) FUZZ_CHECK(FindText(piece, separator) == -1);
  }
  return 0;
}
