#include "search/site_pause.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/ascii.h"
#include "platform/clock.h"

namespace vellora {
namespace {

// "Wed, 21 Oct 2015 07:28:00 GMT": the form HTTP dates are sent in; the older forms are not
// taken. In whole seconds: the year 9999 overflows the system clock's finer ticks.
std::optional<std::chrono::sys_seconds> ParseHttpDate(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths{
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (text.size() != 29 || text[3] != ',' || text[4] != ' ' || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  const auto month = std::find(kMonths.begin(), kMonths.end(), text.substr(8, 3));
  const std::optional<int> day = ParseDecimal(text.substr(5, 2), 31);
  const std::optional<int> year = ParseDecimal(text.substr(12, 4), 9999);
  const std::optional<int> hour = ParseDecimal(text.substr(17, 2), 23);
  const std::optional<int> minute = ParseDecimal(text.substr(20, 2), 59);
  const std::optional<int> second = ParseDecimal(text.substr(23, 2), 60);
  if (month == kMonths.end() || !day || !year || !hour || !minute || !second) return std::nullopt;
  const int month_number = static_cast<int>(month - kMonths.begin()) + 1;
  if (!IsValidDate(*year, month_number, *day)) return std::nullopt;
  const std::int64_t seconds =
      DaysFromCivil(*year, month_number, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
  return std::chrono::sys_seconds(std::chrono::seconds(seconds));
}

}  // namespace

bool IsBlockAnswer(int status) { return status == 429 || status == 503 || status == 403; }

bool IsGoodAnswer(int status) { return status >= 200 && status <= 299; }

std::optional<std::chrono::seconds> RetryAfterWait(std::string_view value,
                                                   std::chrono::system_clock::time_point now) {
  const std::chrono::seconds most = kMaxAskedPause;
  // Any number of digits: a huge one is simply the longest wait.
  if (const std::optional<int> wait = ParseDecimalUpTo(value, static_cast<int>(most.count()))) {
    return std::chrono::seconds(*wait);
  }
  const std::optional<std::chrono::sys_seconds> date = ParseHttpDate(value);
  if (!date) return std::nullopt;
  // The date is in whole seconds: counting from the start of `now`'s second rounds the wait up.
  const std::chrono::seconds ahead = *date - std::chrono::floor<std::chrono::seconds>(now);
  return std::clamp(ahead, std::chrono::seconds(0), most);
}

void SitePause::Block(Steady now, std::optional<std::chrono::seconds> asked,
                      std::chrono::seconds interval) {
  std::chrono::seconds pause = std::max(interval, std::chrono::seconds(1));
  const std::chrono::seconds most = kMaxDoubledPause;
  for (int i = 0; i < blocks_in_a_row_ && pause < most; ++i) pause *= 2;
  pause = std::min(pause, most);
  // A site that asks for no wait (or a date already past) must not be hammered: what it asks
  // may lengthen the pause, never shorten it.
  if (asked) pause = std::max(pause, std::min(*asked, std::chrono::seconds(kMaxAskedPause)));
  ++blocks_in_a_row_;
  until_ = now + pause;
}

void RequestBudget::SetLimit(int per_minute, std::chrono::milliseconds minute) {
  limit_ = std::max(per_minute, 0);
  minute_ = std::max(minute, std::chrono::milliseconds(1));
  while (sent_.size() > static_cast<std::size_t>(limit_)) sent_.pop_front();
}

std::chrono::steady_clock::duration RequestBudget::WaitBefore(Steady now) const {
  if (limit_ == 0 || sent_.size() < static_cast<std::size_t>(limit_)) return {};
  return std::max(sent_.front() + minute_ - now, std::chrono::steady_clock::duration::zero());
}

void RequestBudget::Spend(Steady now) {
  if (limit_ == 0) return;
  sent_.push_back(now);
  while (sent_.size() > static_cast<std::size_t>(limit_)) sent_.pop_front();
}

Text SitePausedStatus(const LocalDateTime& now, std::chrono::steady_clock::duration left) {
  constexpr std::int64_t kDay = 24 * 60;
  const std::int64_t seconds = std::int64_t{now.hour} * 3600 + now.minute * 60 + now.second +
                               std::chrono::ceil<std::chrono::seconds>(left).count();
  const std::int64_t at = ((seconds + 59) / 60 % kDay + kDay) % kDay;
  return "状态:站点限制访问,"_gbk + TwoDigits(static_cast<int>(at / 60)) + Text::FromGbk(":") +
         TwoDigits(static_cast<int>(at % 60)) + " 后重试"_gbk;
}

}  // namespace vellora
