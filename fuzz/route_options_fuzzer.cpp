// The route options of data.dat, as a hand-edited file hands them over. The input's last byte
// picks a section, the rest is the file (written to the scratch directory, as another program
// would put it), and also a value given to each value reader directly. Checked:
// - every value read lies within its range: 0 to kMaxFloatDays days, a departure window of two
//   different minutes of the day, two-character upper-case codes of letters and digits, at most
//   kMaxCarrierCodes of them;
// - a key is read or named as unreadable, never both, and only option keys are named;
// - what was read, written back, reads back the same with nothing unreadable; the written forms
//   of a window and of a code list read back as they were.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_check.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/safe_file.h"
#include "platform/text.h"
#include "routes/route_options.h"
#include "scratch_dir.h"

namespace vellora {
namespace {

constexpr int kDayMinutes = 24 * 60;

void CheckWindow(const DayStretch& window) {
  FUZZ_CHECK(window.start >= 0 && window.start < kDayMinutes);
  FUZZ_CHECK(window.end >= 0 && window.end < kDayMinutes);
  FUZZ_CHECK(window.start != window.end);
  FUZZ_CHECK(ParseDayStretch(DayStretchText(window)) == window);
  FUZZ_CHECK(ParseDepartureWindow(DayStretchText(window)) == window);
}

void CheckCodes(const std::vector<std::string>& codes) {
  FUZZ_CHECK(codes.size() <= kMaxCarrierCodes);
  for (const std::string& code : codes) {
    FUZZ_CHECK(code.size() == 2);
    for (const char c : code) {
      const auto byte = static_cast<unsigned char>(c);
      FUZZ_CHECK(std::isdigit(byte) != 0 || std::isupper(byte) != 0);
    }
  }
  if (!codes.empty()) FUZZ_CHECK(ParseCarrierCodes(CarrierCodesText(codes)) == codes);
}

void CheckValueReaders(const Text& value) {
  if (const std::optional<int> days = ParseFloatDays(value)) {
    FUZZ_CHECK(*days >= 0 && *days <= kMaxFloatDays);
  }
  const std::optional<DayStretch> typed = ParseDepartureWindow(value);
  if (typed) CheckWindow(*typed);
  // The stored form is one of the forms a person may type.
  if (const std::optional<DayStretch> stored = ParseDayStretch(value)) {
    FUZZ_CHECK(stored == typed);
  }
  if (const std::optional<std::vector<std::string>> codes = ParseCarrierCodes(value)) {
    FUZZ_CHECK(!codes->empty());
    CheckCodes(*codes);
  }
}

bool IsOptionKey(const Text& key) {
  return key == KeyFloatDays() || key == KeyDepartureWindow() || key == KeyCarriers() ||
         key == KeyExcludedCarriers();
}

void CheckStored(const StoredRouteOptions& stored) {
  const RouteOptions& options = stored.options;
  FUZZ_CHECK(options.float_days >= 0 && options.float_days <= kMaxFloatDays);
  if (options.departure_window) CheckWindow(*options.departure_window);
  CheckCodes(options.carriers);
  CheckCodes(options.excluded_carriers);
  const auto ignored = [&](const Text& key) {
    return std::count(stored.ignored_keys.begin(), stored.ignored_keys.end(), key);
  };
  for (const Text& key : stored.ignored_keys) FUZZ_CHECK(IsOptionKey(key) && ignored(key) == 1);
  FUZZ_CHECK(!(options.float_days > 0 && ignored(KeyFloatDays()) > 0));
  FUZZ_CHECK(!(options.departure_window && ignored(KeyDepartureWindow()) > 0));
  FUZZ_CHECK(!(!options.carriers.empty() && ignored(KeyCarriers()) > 0));
  FUZZ_CHECK(!(!options.excluded_carriers.empty() && ignored(KeyExcludedCarriers()) > 0));
}

}  // namespace
}  // namespace vellora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  FuzzedDataProvider input(data, size);
  const auto pick = input.ConsumeIntegral<std::uint8_t>();
  const std::string file = input.ConsumeRemainingBytesAsString();
  CheckValueReaders(Text::FromGbk(file));

  static const std::filesystem::path path = fuzz::ScratchDirectory() / "data.dat";
  std::filesystem::remove(path);
  if (!file.empty()) FUZZ_CHECK(!WriteFileAtomically(path, file));
  const std::vector<Text> sections = ListIniSections(path);
  const Text route_id =
      sections.empty() ? Text::FromGbk("0111090503") : sections[pick % sections.size()];
  const StoredRouteOptions stored = ReadRouteOptions(path, route_id);
  CheckStored(stored);

  const std::error_code error = WriteRouteOptions(path, route_id, stored.options);
  if (error) {
    // A section that is not there is not made; a name that would not read back is refused.
    FUZZ_CHECK(error == std::errc::no_such_file_or_directory ||
               error == std::errc::invalid_argument);
    return 0;
  }
  const StoredRouteOptions again = ReadRouteOptions(path, route_id);
  FUZZ_CHECK(again.options == stored.options);
  FUZZ_CHECK(again.ignored_keys.empty());
  return 0;
}
