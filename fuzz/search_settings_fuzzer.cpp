// The [Search] section of settings.dat, read through the real reader. Input: the file from the
// front, a time of day from the back. Whatever the file: no crash; per_minute nothing or 1 to
// 120; quiet hours nothing or two different minutes of the day that read back from their text;
// what was read writes back and reads again the same; and within quiet hours their end is
// ahead, less than a day away.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_check.h"
#include "platform/safe_file.h"
#include "scratch_dir.h"
#include "search/search_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  FuzzedDataProvider input(data, size);
  const LocalDateTime now{2013,
                          1,
                          11,
                          input.ConsumeIntegralInRange<int>(0, 23),
                          input.ConsumeIntegralInRange<int>(0, 59),
                          input.ConsumeIntegralInRange<int>(0, 59)};
  const std::string file = input.ConsumeRemainingBytesAsString();

  // A new file in every run, as a hand or another program would leave it.
  static const std::filesystem::path dir = fuzz::ScratchDirectory();
  const std::filesystem::path path = dir / "settings.dat";
  std::filesystem::remove(path);
  if (!file.empty()) FUZZ_CHECK(!WriteFileAtomically(path, file));

  const SearchSettings settings = ReadSearchSettings(dir);
  if (settings.per_minute) {
    FUZZ_CHECK(*settings.per_minute >= kMinRequestsPerMinute);
    FUZZ_CHECK(*settings.per_minute <= kMaxRequestsPerMinute);
  }
  if (settings.quiet) {
    const QuietHours& quiet = *settings.quiet;
    FUZZ_CHECK(quiet.start >= 0 && quiet.start < 24 * 60);
    FUZZ_CHECK(quiet.end >= 0 && quiet.end < 24 * 60);
    FUZZ_CHECK(quiet.start != quiet.end);
    FUZZ_CHECK(ParseQuietHours(QuietHoursText(quiet)) == quiet);
    const int to_end = SecondsToQuietEnd(quiet, now);
    FUZZ_CHECK(to_end >= 0 && to_end < 24 * 3600);
    if (InQuietHours(quiet, now)) FUZZ_CHECK(to_end > 0);
  }

  // What the window would save from it reads back the same.
  FUZZ_CHECK(!WriteSearchSettings(dir, settings));
  FUZZ_CHECK(ReadSearchSettings(dir) == settings);
  return 0;
}
