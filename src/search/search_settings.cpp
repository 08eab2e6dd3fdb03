/*
 * Reads and writes the [Search] section of settings.dat in the run directory, turning its spread,
 * quiet and per_minute keys into SearchSettings and back, and answers quiet-hours questions for a
 * local clock time. Each key is read on its own, so one bad value turns off only its own setting;
 * writing checks the budget before the file is touched.
 */
#include "search/search_settings.h"

#include "platform/ascii.h"
#include "platform/ini.h"

namespace vellora {
namespace {

constexpr int kDayMinutes = 24 * 60;

const Text& Section() {
  static const Text section = Text::FromGbk("Search");
  return section;
}

std::filesystem::path SettingsFile(const std::filesystem::path& run_dir) {
  return run_dir / "settings.dat";
}

}  // namespace

std::optional<QuietHours> ParseQuietHours(const Text& text) {
  const std::optional<DayStretch> stretch = ParseDayStretch(text);
  if (!stretch) return std::nullopt;
  return QuietHours{stretch->start, stretch->end};
}

Text QuietHoursText(const QuietHours& quiet) {
  return DayStretchText({quiet.start, quiet.end});
}

SearchSettings ReadSearchSettings(const std::filesystem::path& run_dir) {
  const std::filesystem::path file = SettingsFile(run_dir);
  SearchSettings settings;
  // Only a value equal to 1 turns spreading on; anything else leaves it off.
  settings.spread = ReadIniKey(file, Section(), Text::FromGbk("spread")) == Text::FromGbk("1");
  settings.quiet = ParseQuietHours(ReadIniKey(file, Section(), Text::FromGbk("quiet")));
  settings.per_minute = ParsePerMinute(ReadIniKey(file, Section(), Text::FromGbk("per_minute")));
  return settings;
}

std::optional<int> ParsePerMinute(const Text& text) {
  // More than the most is the most: a hand-written 500 must not mean no limit at all.
  const std::optional<int> per_minute =
      ParseDecimalUpTo(TrimAscii(text.Bytes()), kMaxRequestsPerMinute);
  // The cap has already folded larger numbers into 120, so only the floor is checked here: "500"
  // gives 120, while "0" or anything that is not a number gives nothing.
  if (!per_minute || *per_minute < kMinRequestsPerMinute) return std::nullopt;
  return per_minute;
}

std::error_code WriteSearchSettings(const std::filesystem::path& run_dir,
                                    const SearchSettings& settings) {
  // This is the same 1 to 120 range the reader accepts, so a stored value reads back as written;
  // an out-of-range value leaves the file untouched.
  if (settings.per_minute && (*settings.per_minute < kMinRequestsPerMinute ||
                              *settings.per_minute > kMaxRequestsPerMinute)) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  IniKeyValues keys;
  if (settings.spread) keys.emplace_back(Text::FromGbk("spread"), Text::FromGbk("1"));
  if (settings.quiet) keys.emplace_back(Text::FromGbk("quiet"), QuietHoursText(*settings.quiet));
  if (settings.per_minute) {
    keys.emplace_back(Text::FromGbk("per_minute"),
                      Text::FromGbk(std::to_string(*settings.per_minute)));
  }
  // All off: no section at all, so a file without one stays as it is.
  if (keys.empty()) return DeleteIniSection(SettingsFile(run_dir), Section());
  return ReplaceIniSection(SettingsFile(run_dir), Section(), keys, IniAccess::kOwnerOnly);
}

bool InQuietHours(const QuietHours& quiet, const LocalDateTime& now) {
  return InDayStretch({quiet.start, quiet.end}, now.hour * 60 + now.minute);
}

int SecondsToQuietEnd(const QuietHours& quiet, const LocalDateTime& now) {
  const int now_seconds = (now.hour * 60 + now.minute) * 60 + now.second;
  const int end_seconds = quiet.end * 60;
  // C++ keeps the sign of %, so the first remainder can be negative; adding a day before the
  // second % brings it into 0 to 86399. Example: end 07:00 is 25200 s and now 23:00:00 is 82800 s,
  // so -57600 plus 86400 gives 28800, eight hours. At the end itself it is 0.
  return ((end_seconds - now_seconds) % (kDayMinutes * 60) + kDayMinutes * 60) % (kDayMinutes * 60);
}

Text QuietHoursStatus(const QuietHours& quiet) {
  return "状态:夜间暂停,"_gbk + ClockOfMinutes(quiet.end) + " 恢复"_gbk;
}

}  // namespace vellora
