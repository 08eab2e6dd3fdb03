#pragma once

// A site that blocks: answers that say "too many requests", "busy" or "forbidden" to a search
// page are not pages. The site is left alone for a while after each: a refresh interval, doubled
// at every further block in a row, or as long as it asks when that is longer.

#include <chrono>
#include <deque>
#include <optional>
#include <string_view>

#include "platform/clock.h"
#include "platform/text.h"

namespace vellora {

// The longest pause a Retry-After may ask for, and the longest one of the doubling.
inline constexpr std::chrono::hours kMaxAskedPause{24};
inline constexpr std::chrono::hours kMaxDoubledPause{2};

// 429, 503 and 403: a block, not a page.
bool IsBlockAnswer(int status);
// 200 to 299: a page came.
bool IsGoodAnswer(int status);

// The wait a Retry-After value asks for: decimal seconds, or an HTTP date ("Wed, 21 Oct 2015
// 07:28:00 GMT") less `now`; at most kMaxAskedPause, and 0 for a date already past. Nothing for
// a value that is neither.
std::optional<std::chrono::seconds> RetryAfterWait(std::string_view value,
                                                   std::chrono::system_clock::time_point now);

class SitePause {
 public:
  using Steady = std::chrono::steady_clock::time_point;

  // A block answer at `now`: paused for `interval` doubled once for each block before it in a
  // row (at most kMaxDoubledPause), or for `asked` (at most kMaxAskedPause) when that is longer.
  void Block(Steady now, std::optional<std::chrono::seconds> asked, std::chrono::seconds interval);
  // A good answer: the next block starts the doubling afresh.
  void Good() { blocks_in_a_row_ = 0; }

  bool Paused(Steady now) const { return blocks_in_a_row_ > 0 && now < until_; }
  // When the pause ends (meaningful while Paused).
  Steady Until() const { return until_; }
  int BlocksInARow() const { return blocks_in_a_row_; }

 private:
  int blocks_in_a_row_ = 0;
  Steady until_{};
};

// At most a number of page requests to the site in any minute. A request beyond them waits until
// the oldest of the last `limit` is a minute old. No limit unless one is set.
class RequestBudget {
 public:
  using Steady = std::chrono::steady_clock::time_point;

  // `per_minute` requests in any `minute` (tests and demo runs shorten the minute); 0 or less
  // for no limit. Requests already spent still count against a new limit.
  void SetLimit(int per_minute, std::chrono::milliseconds minute = std::chrono::minutes(1));
  int Limit() const { return limit_; }
  // How long a request at `now` has to wait; zero when it may go.
  std::chrono::steady_clock::duration WaitBefore(Steady now) const;
  // A request went at `now`.
  void Spend(Steady now);

 private:
  int limit_ = 0;
  std::chrono::milliseconds minute_{std::chrono::minutes(1)};
  std::deque<Steady> sent_;  // the latest requests, at most limit_ of them, oldest first
};

// "状态:站点限制访问,HH:MM 后重试": the local time `now` plus `left`, rounded up to the minute.
Text SitePausedStatus(const LocalDateTime& now, std::chrono::steady_clock::duration left);

}  // namespace vellora
