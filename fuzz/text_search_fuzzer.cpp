// The GBK-aware search. Input: a needle length byte, a start byte, the needle, the text. FindText
// must give the first match at or after the start that begins on a character boundary (counted
// from the text's start), as a plain walk over the characters finds it; TextSearcher, carried
// over a whole pass with two needles in turn and sent back to the start, must agree with it;
// FindTextInRest must find in the rest what FindText finds in a copy of it; RemoveText must
// leave what SplitText's pieces hold; TextBetween gives bytes of the text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/text.h"
#include "search/codecs.h"

namespace vellora {
namespace {

std::int64_t FindByWalking(const std::string& text, const std::string& needle, std::int64_t from) {
  for (std::size_t i = 0; i < text.size(); i += CharLengthAt(text, i)) {
    if (static_cast<std::int64_t>(i) + 1 >= from && text.compare(i, needle.size(), needle) == 0) {
      return static_cast<std::int64_t>(i) + 1;
    }
  }
  return -1;
}

Text Joined(const std::vector<Text>& pieces) {
  Text all;
  for (const Text& piece : pieces) all += piece;
  return all;
}

}  // namespace
}  // namespace vellora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  if (size < 2) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t needle_size = std::min<std::size_t>(data[0] % 16, bytes.size());
  const Text needle = Text::FromGbk(bytes.substr(0, needle_size));
  const Text text = Text::FromGbk(bytes.substr(needle_size));
  const std::int64_t from = static_cast<std::int64_t>(data[1]) - 8;

  const std::int64_t found = FindText(text, needle, from);
  FUZZ_CHECK(found == FindByWalking(text.Bytes(), needle.Bytes(), from));

  const Text other = LeftBytes(needle, static_cast<std::int64_t>(needle.Size() / 2));
  TextSearcher searcher(text);
  std::int64_t at = from;
  for (int round = 0; at != -1 && round < 64; ++round) {
    const Text& wanted = round % 2 ? other : needle;
    const std::int64_t expected = FindText(text, wanted, at);
    FUZZ_CHECK(searcher.Find(wanted, at) == expected);
    at = expected == -1 ? -1 : expected + 1;
  }
  FUZZ_CHECK(searcher.Find(needle, from) == found);

  const Text rest = MidBytes(text, from, static_cast<std::int64_t>(text.Size()));
  const std::int64_t in_rest = FindText(rest, needle);
  FUZZ_CHECK(FindTextInRest(text, from, needle) == (in_rest == -1 ? -1 : in_rest + from - 1));

  FUZZ_CHECK(RemoveText(text, needle) == Joined(SplitText(text, needle)));

  const Text between = TextBetween(text, needle, other);
  FUZZ_CHECK(text.Bytes().find(between.Bytes()) != std::string::npos);
  return 0;
}
