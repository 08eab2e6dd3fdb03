// The Retry-After reader and the site's pause it feeds. Input: `now` (the system clock's ticks)
// and the pause's interval from the back, the header's value from the front. Whatever the value
// and the clock: no crash, and a wait within 0..kMaxAskedPause; a value of digits alone or a
// well-formed date is always read; the pause the wait makes is at least the wait and at least a
// second, and never longer than the longest asked or doubled pause.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "search/site_pause.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  using std::chrono::seconds;
  FuzzedDataProvider input(data, size);
  const std::chrono::system_clock::time_point now(
      std::chrono::system_clock::duration(input.ConsumeIntegral<std::int64_t>()));
  const seconds interval(input.ConsumeIntegralInRange<std::int64_t>(0, 2 * 86400));
  const int blocks_before = input.ConsumeIntegralInRange<int>(0, 40);
  const std::string value = input.ConsumeRemainingBytesAsString();

  const std::optional<seconds> wait = RetryAfterWait(value, now);
  if (wait) {
    FUZZ_CHECK(*wait >= seconds(0));
    FUZZ_CHECK(*wait <= kMaxAskedPause);
  }
  if (!value.empty() &&
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    FUZZ_CHECK(wait.has_value());
  }

  const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1000);
  SitePause pause;
  for (int i = 0; i < blocks_before; ++i) pause.Block(start, std::nullopt, interval);
  pause.Block(start, wait, interval);
  const auto length = pause.Until() - start;
  FUZZ_CHECK(length >= seconds(1));
  FUZZ_CHECK(length <= std::max<seconds>(kMaxAskedPause, kMaxDoubledPause));
  if (wait) FUZZ_CHECK(length >= *wait);
  FUZZ_CHECK(length >= std::min<seconds>(std::max(interval, seconds(1)), kMaxDoubledPause));
  FUZZ_CHECK(pause.BlocksInARow() == blocks_before + 1);
  FUZZ_CHECK(pause.Paused(pause.Until() - seconds(1)));
  FUZZ_CHECK(!pause.Paused(pause.Until()));
  return 0;
}
