#pragma once

// How politely the site is searched, beyond the refresh interval: routes spread over the
// interval, quiet hours without searching, and a budget of page requests a minute. All off
// unless settings.dat's [Search] section says otherwise; a value that cannot be read is off.

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/clock.h"
#include "platform/text.h"

namespace vellora {

// A stretch of the day, in minutes after midnight; it may cross midnight (end before start).
struct QuietHours {
  int start = 60;  // 01:00
  int end = 420;   // 07:00
  friend bool operator==(const QuietHours&, const QuietHours&) = default;
};

inline constexpr int kMinRequestsPerMinute = 1;
inline constexpr int kMaxRequestsPerMinute = 120;
// What the settings window offers when the budget is first turned on.
inline constexpr int kDefaultRequestsPerMinute = 10;

struct SearchSettings {
  bool spread = false;              // spread=1
  std::optional<QuietHours> quiet;  // quiet=01:00-07:00
  std::optional<int> per_minute;    // per_minute=N, 1 to 120 (more reads as 120)
  friend bool operator==(const SearchSettings&, const SearchSettings&) = default;
};

// "HH:MM-HH:MM" with two-digit hours 00-23 and minutes 00-59, start and end apart; nothing
// for anything else.
std::optional<QuietHours> ParseQuietHours(const Text& text);
Text QuietHoursText(const QuietHours& quiet);

// per_minute's value: a whole number, blanks around it allowed; above 120 it is 120. Nothing for
// 0 or anything else.
std::optional<int> ParsePerMinute(const Text& text);

SearchSettings ReadSearchSettings(const std::filesystem::path& run_dir);
// Replaces [Search] with the keys of what is on (settings.dat 0600); with nothing on, removes it.
std::error_code WriteSearchSettings(const std::filesystem::path& run_dir,
                                    const SearchSettings& settings);

// Whether `now` falls within the quiet hours, and how many seconds are left of them.
bool InQuietHours(const QuietHours& quiet, const LocalDateTime& now);
int SecondsToQuietEnd(const QuietHours& quiet, const LocalDateTime& now);
// "状态:夜间暂停,HH:MM 恢复".
Text QuietHoursStatus(const QuietHours& quiet);

}  // namespace vellora
