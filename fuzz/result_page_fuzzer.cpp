// A whole result page as a server might send it: the UTF-8 body decoded as the exchange's caller
// decodes it, cut into counts and flights, and its page count clamped as paging clamps it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "search/codecs.h"
#include "search/result_page.h"

namespace vellora {
namespace {

// Whether `piece` stands in `page` as it is: the texts the parser cuts without decoding.
bool Holds(const Text& page, const Text& piece) {
  return page.Bytes().find(piece.Bytes()) != std::string::npos;
}

}  // namespace
}  // namespace vellora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const Text page = Utf8ToAnsi(body);
  FUZZ_CHECK(page.Bytes().find('\0') == std::string::npos);

  const ResultPageContent content = ReadResultPage(page);
  FUZZ_CHECK(Holds(page, content.count));
  FUZZ_CHECK(Holds(page, content.page_count));
  FUZZ_CHECK(content.rows.size() <= kMaxRowsPerPage);
  for (const FlightRow& row : content.rows) {
    FUZZ_CHECK(!row.flight.Empty());
    // The decoded texts have lost every blank; the price is cut as the page has it.
    for (const Text* decoded : {&row.flight, &row.departure, &row.arrival}) {
      FUZZ_CHECK(RemoveBlanks(*decoded) == *decoded);
    }
    FUZZ_CHECK(Holds(page, row.lowestPrice));
  }

  const int last_page = LastResultPage(content.page_count);
  FUZZ_CHECK(last_page >= 1 && last_page <= kMaxResultPages);
  return 0;
}
