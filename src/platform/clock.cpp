/*
 * Converts between wall-clock time, proleptic Gregorian day counts and the texts the program reads
 * and writes: dates, "HH:MM-HH:MM" day stretches, weekday names. DaysFromCivil is the base that
 * AddDays, DayOfWeek and DaysBetween build on. Parsers return kEarliestDateTime or nothing instead
 * of failing loudly. FixedClock guards both of its times with one mutex, so a test may move them
 * while other threads read.
 */
#include "platform/clock.h"

#include <time.h>

#include "platform/ascii.h"

namespace vellora {

LocalDateTime SystemClock::Now() const {
  const time_t now = time(nullptr);
  // localtime_r fills a caller-owned struct rather than a shared one; tm_year counts from 1900 and
  // tm_mon from 0, hence the adjustments below.
  struct tm local {};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::chrono::steady_clock::time_point SystemClock::SteadyNow() const {
  return std::chrono::steady_clock::now();
}

FixedClock::FixedClock(LocalDateTime now) : now_(now) {}

LocalDateTime FixedClock::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::chrono::steady_clock::time_point FixedClock::SteadyNow() const {
  std::lock_guard lock(mutex_);
  // Starts at the steady clock's epoch and moves only through AdvanceSteady.
  return steady_;
}

void FixedClock::Set(LocalDateTime now) {
  std::lock_guard lock(mutex_);
  now_ = now;
}

void FixedClock::AdvanceSteady(std::chrono::steady_clock::duration by) {
  std::lock_guard lock(mutex_);
  steady_ += by;
}

bool IsValidDate(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year and 1900 is not; no range is put on the year itself.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::int64_t DaysFromCivil(int year, int month, int day) {
  // Howard Hinnant's days_from_civil.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Traced for 1970-01-01: y=1969, era=4, yoe=369, mp=10, doy=306, doe=135080, and
  // 4*146097+135080-719468 gives 0.
  return era * 146097 + doe - 719468;
}

LocalDateTime AddDays(const LocalDateTime& date, int days) {
  // Howard Hinnant's civil_from_days.
  const std::int64_t z = DaysFromCivil(date.year, date.month, date.day) + days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  LocalDateTime moved = date;
  moved.year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  moved.month = static_cast<int>(month);
  moved.day = static_cast<int>(day);
  return moved;
}

int DayOfWeek(int year, int month, int day) {
  const std::int64_t days = DaysFromCivil(year, month, day);  // 1970-01-01 was a Thursday
  // % can give a negative result, so 7 is added first; the extra 4 makes day 0 a Thursday. Day 3
  // (1970-01-04) gives 0, Sunday, and day -1 gives 3, Wednesday.
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

LocalDateTime TextToDateTime(const Text& text) {
  const std::string& s = text.Bytes();
  int fields[6] = {0, 0, 0, 0, 0, 0};
  int count = 0;
  std::size_t i = 0;
  while (count < 6) {
    const std::size_t start = i;
    int value = 0;
    // Reads at most four digits per field; a fifth year digit then fails the dash test below.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 4)
      value = value * 10 + (s[i++] - '0');
    const std::size_t digits = i - start;
    // An empty field, such as from "2013--1" or a trailing dash, fails here, as does the empty
    // text.
    if (digits == 0 || digits > (count == 0 ? 4u : 2u)) return kEarliestDateTime;
    fields[count++] = value;
    if (i == s.size()) break;
    if (s[i] != '-') return kEarliestDateTime;
    ++i;
  }
  // Four or five fields are refused, and so are more than six, because text left after the sixth
  // field fails i != s.size().
  if (i != s.size() || (count != 3 && count != 6)) return kEarliestDateTime;
  const LocalDateTime result{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
  // A year below 100 is refused, so no valid text converts to something earlier than
  // kEarliestDateTime.
  if (result.year < 100 || !IsValidDate(result.year, result.month, result.day) ||
      result.hour > 23 || result.minute > 59 || result.second > 59) {
    return kEarliestDateTime;
  }
  return result;
}

namespace {

// "HH:MM" (with kHandTyped "H:MM" too) as minutes after midnight.
std::optional<int> ParseClock(std::string_view text, StretchForm form) {
  const std::size_t colon = text.find(':');
  const bool hour_fits = colon == 2 || (colon == 1 && form == StretchForm::kHandTyped);
  // A missing colon fails hour_fits. The size test allows exactly two minute digits, so "7:5" and
  // "07:005" fail. With kHandTyped, "7:05" gives 7*60+5 = 425.
  if (!hour_fits || text.size() != colon + 3) return std::nullopt;
  const std::optional<int> hour = ParseDecimal(text.substr(0, colon), 23);
  const std::optional<int> minute = ParseDecimal(text.substr(colon + 1, 2), 59);
  if (!hour || !minute) return std::nullopt;
  return *hour * 60 + *minute;
}

}  // namespace

std::optional<DayStretch> ParseDayStretch(const Text& text, StretchForm form) {
  const std::string_view bytes = TrimAscii(text.Bytes());
  // Splits at the first dash. In kStored form "07:00 - 12:00" fails, because "07:00 " is six bytes
  // long.
  const std::size_t dash = bytes.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view from = bytes.substr(0, dash);
  std::string_view to = bytes.substr(dash + 1);
  if (form == StretchForm::kHandTyped) {
    from = TrimAscii(from);
    to = TrimAscii(to);
  }
  const std::optional<int> start = ParseClock(from, form);
  const std::optional<int> end = ParseClock(to, form);
  // A stretch whose start equals its end is refused.
  if (!start || !end || *start == *end) return std::nullopt;
  return DayStretch{*start, *end};
}

Text DayStretchText(const DayStretch& stretch) {
  return ClockOfMinutes(stretch.start) + Text::FromGbk("-") + ClockOfMinutes(stretch.end);
}

bool InDayStretch(const DayStretch& stretch, int minute_of_day) {
  if (stretch.start < stretch.end) {
    return minute_of_day >= stretch.start && minute_of_day < stretch.end;
  }
  // 22:00-06:00 is 1320..360: minute 30 is inside it and minute 720 is not.
  return minute_of_day >= stretch.start || minute_of_day < stretch.end;  // across midnight
}

Text ClockOfMinutes(int minutes) {
  // 425 gives "07:05".
  return TwoDigits(minutes / 60) + Text::FromGbk(":") + TwoDigits(minutes % 60);
}

std::int64_t DaysBetween(const LocalDateTime& from, const LocalDateTime& to) {
  auto seconds = [](const LocalDateTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  };
  // From 09:00 on one day to 08:59 on the next is 86340 seconds, so the result is 0 days.
  return (seconds(to) - seconds(from)) / 86400;  // C++ division truncates toward zero
}

Text DepartureDateText(const LocalDateTime& date) {
  return IntegerText(date.year) + Text::FromGbk("-") + TwoDigits(date.month) + Text::FromGbk("-") +
         TwoDigits(date.day);
}

Text TodayText(const LocalDateTime& now) {
  const Text dash = Text::FromGbk("-");
  return IntegerText(now.year) + dash + IntegerText(now.month) + dash + IntegerText(now.day);
}

const Text& WeekdayName(int day_of_week) {
  static const Text* const kNames[] = {&"星期日"_gbk, &"星期一"_gbk, &"星期二"_gbk, &"星期三"_gbk,
                                       &"星期四"_gbk, &"星期五"_gbk, &"星期六"_gbk};
  // Normalised so a negative day is accepted: -1 gives 星期六.
  return *kNames[((day_of_week % 7) + 7) % 7];
}

}  // namespace vellora
