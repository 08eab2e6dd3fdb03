// The counter service's script, as the usage count reads it: the matches of "访问：(.*?)&#"
// come in page order without overlap, each within one line (a lead byte takes the byte after it,
// a line feed too, as everywhere in the program's texts), at most as many as asked for; the
// count shown is "(first/second)", or "(E/E)" unless there are exactly two.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "side/side_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  const Text page = Text::FromGbk(std::string(reinterpret_cast<const char*>(data), size));
  const std::vector<Text> matches = CounterMatches(page, 8);
  FUZZ_CHECK(matches.size() <= 8);
  std::size_t after_last = 0;
  for (const Text& match : matches) {
    const std::string& bytes = match.Bytes();
    FUZZ_CHECK(match.Bytes().starts_with("访问："_gbk.Bytes()) && bytes.ends_with("&#"));
    FUZZ_CHECK(FindText(match, Text::FromGbk("\n")) == -1);
    const std::size_t at = page.Bytes().find(bytes, after_last);
    FUZZ_CHECK(at != std::string::npos);
    after_last = at + bytes.size();
  }
  const std::vector<Text> first_two = CounterMatches(page, 2);
  FUZZ_CHECK(first_two.size() == std::min<std::size_t>(2, matches.size()));
  FUZZ_CHECK(std::equal(first_two.begin(), first_two.end(), matches.begin()));

  const std::string count = UsageCountOfPage(page).Bytes();
  FUZZ_CHECK(count.starts_with('(') && count.ends_with(')') &&
             count.find('/') != std::string::npos);
  if (matches.size() != 2) FUZZ_CHECK(count == "(E/E)");
  return 0;
}
