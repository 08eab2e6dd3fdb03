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

// "HH:MM" as minutes after midnight.
std::optional<int> ParseClock(std::string_view text) {
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  const std::optional<int> hour = ParseDecimal(text.substr(0, 2), 23);
  const std::optional<int> minute = ParseDecimal(text.substr(3, 2), 59);
  if (!hour || !minute) return std::nullopt;
  return *hour * 60 + *minute;
}

Text ClockOf(int minutes) {
  return TwoDigits(minutes / 60) + Text::FromGbk(":") + TwoDigits(minutes % 60);
}

}  // namespace

std::optional<QuietHours> ParseQuietHours(const Text& text) {
  const std::string_view bytes = TrimAscii(text.Bytes());
  if (bytes.size() != 11 || bytes[5] != '-') return std::nullopt;
  const std::optional<int> start = ParseClock(bytes.substr(0, 5));
  const std::optional<int> end = ParseClock(bytes.substr(6, 5));
  if (!start || !end || *start == *end) return std::nullopt;
  return QuietHours{*start, *end};
}

Text QuietHoursText(const QuietHours& quiet) {
  return ClockOf(quiet.start) + Text::FromGbk("-") + ClockOf(quiet.end);
}

SearchSettings ReadSearchSettings(const std::filesystem::path& run_dir) {
  const std::filesystem::path file = SettingsFile(run_dir);
  SearchSettings settings;
  settings.spread = ReadIniKey(file, Section(), Text::FromGbk("spread")) == Text::FromGbk("1");
  settings.quiet = ParseQuietHours(ReadIniKey(file, Section(), Text::FromGbk("quiet")));
  settings.per_minute =
      ParseDecimal(TrimAscii(ReadIniKey(file, Section(), Text::FromGbk("per_minute")).Bytes()),
                   kMaxRequestsPerMinute);
  if (settings.per_minute && *settings.per_minute < kMinRequestsPerMinute) {
    settings.per_minute.reset();
  }
  return settings;
}

std::error_code WriteSearchSettings(const std::filesystem::path& run_dir,
                                    const SearchSettings& settings) {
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
  const int minute = now.hour * 60 + now.minute;
  if (quiet.start < quiet.end) return minute >= quiet.start && minute < quiet.end;
  return minute >= quiet.start || minute < quiet.end;  // across midnight
}

int SecondsToQuietEnd(const QuietHours& quiet, const LocalDateTime& now) {
  const int now_seconds = (now.hour * 60 + now.minute) * 60 + now.second;
  const int end_seconds = quiet.end * 60;
  return ((end_seconds - now_seconds) % (kDayMinutes * 60) + kDayMinutes * 60) % (kDayMinutes * 60);
}

Text QuietHoursStatus(const QuietHours& quiet) {
  return "状态:夜间暂停,"_gbk + ClockOf(quiet.end) + " 恢复"_gbk;
}

}  // namespace vellora
