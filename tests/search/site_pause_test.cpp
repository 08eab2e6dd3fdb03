/*
 * Covers how a site's refusals are handled. Status codes are sorted into block and good answers.
 * Retry-After values, either seconds or an HTTP date, become a wait capped at one day. SitePause
 * doubles its pause with each block in a row, up to two hours, and a good answer resets it. The
 * status line names the minute the searches resume, and RequestBudget caps requests per sliding
 * minute. Every case runs on fixed clock points, so each expected length is exact.
 */
#include "search/site_pause.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace vellora {
namespace {

using namespace std::chrono_literals;
using std::chrono::seconds;

TEST(SitePauseTest, OnlyTooManyBusyAndForbiddenAreBlocks) {
  // Only 429, 503 and 403 count as blocks, so server errors such as 500 and 502 never start a
  // pause.
  for (const int status : {429, 503, 403}) EXPECT_TRUE(IsBlockAnswer(status)) << status;
  for (const int status : {0, 200, 302, 404, 500, 502})
    EXPECT_FALSE(IsBlockAnswer(status)) << status;
  // A status of 0 is neither a good answer nor a block.
  EXPECT_TRUE(IsGoodAnswer(200));
  EXPECT_FALSE(IsGoodAnswer(0));
  EXPECT_FALSE(IsGoodAnswer(404));
}

// 2015-10-21 07:27:00 UTC.
const auto kNow = std::chrono::system_clock::time_point(seconds(1445412420));

// One Retry-After row. The name labels the case, value is the header text, and wait is the
// expected result, or nullopt when the value is rejected.
struct RetryCase {
  const char* name;
  std::string value;
  std::optional<seconds> wait;
};

// Lets gtest print a failing row by its name instead of its bytes.
void PrintTo(const RetryCase& row, std::ostream* out) { *out << row.name; }

class RetryAfterTest : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryAfterTest, AsksForThisWait) {
  // The fixed kNow makes the date forms measurable, so a date one minute after kNow yields exactly
  // 60 s.
  EXPECT_EQ(RetryAfterWait(GetParam().value, kNow), GetParam().wait);
}

// Numbers and dates alike are capped at 86400 s, including one too large for any integer type.
// Past dates clamp to zero. Signs, fractions, empty text, zones other than GMT, impossible days
// and the older weekday-name form are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Values, RetryAfterTest,
    ::testing::Values(RetryCase{"Seconds", "120", seconds(120)}, RetryCase{"Zero", "0", seconds(0)},
                      RetryCase{"OverADay", "100000", seconds(86400)},
                      RetryCase{"HugeNumber", "99999999999999999999", seconds(86400)},
                      RetryCase{"DateAMinuteAhead", "Wed, 21 Oct 2015 07:28:00 GMT", seconds(60)},
                      RetryCase{"DatePast", "Wed, 21 Oct 2015 07:00:00 GMT", seconds(0)},
                      RetryCase{"DateYearsAhead", "Fri, 01 Jan 2100 00:00:00 GMT", seconds(86400)},
                      RetryCase{"DateCenturiesAhead", "Fri, 31 Dec 9999 23:59:59 GMT",
                                seconds(86400)},
                      RetryCase{"DateCenturiesPast", "Sat, 01 Jan 0000 00:00:00 GMT", seconds(0)},
                      RetryCase{"Negative", "-5", std::nullopt},
                      RetryCase{"Fraction", "1.5", std::nullopt},
                      RetryCase{"Empty", "", std::nullopt},
                      RetryCase{"NotGmt", "Wed, 21 Oct 2015 07:28:00 UTC", std::nullopt},
                      RetryCase{"NoSuchDay", "Sat, 31 Feb 2015 07:28:00 GMT", std::nullopt},
                      RetryCase{"OldForm", "Wednesday, 21-Oct-15 07:28:00 GMT", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// With a 180 s base, the n-th block in a row pauses 180 s × 2^(n-1), capped at 120 minutes.
TEST(SitePauseTest, PausesDoubleAtEachBlockInARowUpToTwoHoursAndAGoodAnswerResets) {
  const auto start = std::chrono::steady_clock::time_point() + 1000h;
  SitePause pause;
  EXPECT_FALSE(pause.Paused(start));
  auto now = start;
  // Three minutes, then 6, 12, 24, 48, 96, and never more than 120.
  for (const int minutes : {3, 6, 12, 24, 48, 96, 120, 120}) {
    // Each block starts where the last pause ends, so the check measures one pause's length, not
    // an overlap.
    pause.Block(now, std::nullopt, 180s);
    EXPECT_EQ(pause.Until() - now, std::chrono::minutes(minutes)) << minutes;
    // The pause is half-open: still paused one second before Until, free at Until itself.
    EXPECT_TRUE(pause.Paused(pause.Until() - 1s));
    EXPECT_FALSE(pause.Paused(pause.Until()));
    now = pause.Until();
  }
  // A shorter wait the site asks for still counts as a block in a row, and shortens nothing.
  pause.Block(now, seconds(30), 180s);
  // The ninth block asks for 30 s, but the 120-minute cap is longer and stands. The count still
  // rises to 9.
  EXPECT_EQ(pause.Until() - now, 120min);
  EXPECT_EQ(pause.BlocksInARow(), 9);

  // Good clears the pause and the count, so the next block starts again from the 180 s base.
  pause.Good();
  EXPECT_FALSE(pause.Paused(now));
  pause.Block(now, std::nullopt, 180s);
  EXPECT_EQ(pause.Until() - now, 180s);
}

struct AskedCase {
  const char* name;
  int blocks_before;  // blocks in a row before this one, each asking for nothing
  std::optional<seconds> asked;
  seconds pause;
};

void PrintTo(const AskedCase& row, std::ostream* out) { *out << row.name; }

class AskedPauseTest : public ::testing::TestWithParam<AskedCase> {};

// The pause is the longer of the asked wait and the doubled interval: a site that asks for no
// wait is not asked again at once.
TEST_P(AskedPauseTest, AnAskedWaitLengthensThePauseAndNeverShortensIt) {
  // The expected pause is the larger of the asked wait (capped at 24 h) and the capped doubling.
  // For example, ShorterThanTheDoubling has two earlier blocks, so the doubling gives 180 × 4 =
  // 720 s, which beats the 600 s asked.
  const AskedCase& c = GetParam();
  const auto now = std::chrono::steady_clock::time_point() + 1000h;
  SitePause pause;
  for (int i = 0; i < c.blocks_before; ++i) pause.Block(now, std::nullopt, 180s);
  pause.Block(now, c.asked, 180s);
  EXPECT_EQ(pause.Until() - now, c.pause);
  EXPECT_EQ(pause.BlocksInARow(), c.blocks_before + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Values, AskedPauseTest,
    ::testing::Values(AskedCase{"Nothing", 0, std::nullopt, 180s}, AskedCase{"Zero", 0, 0s, 180s},
                      AskedCase{"Shorter", 0, 30s, 180s}, AskedCase{"Longer", 0, 600s, 600s},
                      AskedCase{"ShorterThanTheDoubling", 2, 600s, 720s},
                      AskedCase{"ZeroAtTheLongestDoubling", 8, 0s, 120min},
                      AskedCase{"ADay", 0, 24h, 24h}, AskedCase{"MoreThanADay", 0, 48h, 24h}),
    [](const auto& info) { return std::string(info.param.name); });

// The resume time is rounded up to the next whole minute. 9:05:30 plus 180 s gives 09:08:30 and
// shows 09:09. 23:58 plus 179 s wraps past midnight to 00:00:59 and shows 00:01.
TEST(SitePauseTest, TheStatusNamesTheMinuteTheSearchesResume) {
  EXPECT_EQ(SitePausedStatus({2013, 1, 11, 9, 5, 0}, 180s).ToUtf8(),
            "状态:站点限制访问,09:08 后重试");
  EXPECT_EQ(SitePausedStatus({2013, 1, 11, 9, 5, 30}, 180s).ToUtf8(),
            "状态:站点限制访问,09:09 后重试");
  EXPECT_EQ(SitePausedStatus({2013, 1, 11, 23, 58, 0}, 179s).ToUtf8(),
            "状态:站点限制访问,00:01 后重试");
  EXPECT_EQ(SitePausedStatus({2013, 1, 11, 12, 0, 0}, 24h).ToUtf8(),
            "状态:站点限制访问,12:00 后重试");
}

// WaitBefore reports how long until the oldest of the latest `limit` spends is a minute old.
TEST(RequestBudgetTest, NoMoreThanTheLimitInAnyMinute) {
  const auto start = std::chrono::steady_clock::time_point() + 1000h;
  RequestBudget budget;
  // No limit: nothing ever waits.
  for (int i = 0; i < 200; ++i) budget.Spend(start);
  EXPECT_EQ(budget.WaitBefore(start), 0s);

  budget.SetLimit(3);
  budget.Spend(start);
  budget.Spend(start + 10s);
  budget.Spend(start + 20s);
  // The fourth waits for the first to be a minute old, the fifth for the second.
  EXPECT_EQ(budget.WaitBefore(start + 20s), 40s);
  EXPECT_EQ(budget.WaitBefore(start + 59s), 1s);
  EXPECT_EQ(budget.WaitBefore(start + 60s), 0s);
  budget.Spend(start + 60s);
  // With a limit of three, the latest spends are at +10, +20 and +60. The one at +10 ages out at
  // +70, so the wait is 10 s.
  EXPECT_EQ(budget.WaitBefore(start + 60s), 10s);

  // A lower limit counts the latest requests; a higher one lets the next go at once.
  budget.SetLimit(1);
  // Limit 1 counts only the spend at +60, so the wait is a full 60 s.
  EXPECT_EQ(budget.WaitBefore(start + 60s), 60s);
  budget.SetLimit(5);
  EXPECT_EQ(budget.WaitBefore(start + 60s), 0s);
  // A shortened minute (demo runs) shortens the wait.
  budget.SetLimit(1, 3s);
  // With a 3 s window, the spend at +60 ages out at +63, so at +61 the wait is 2 s.
  EXPECT_EQ(budget.WaitBefore(start + 61s), 2s);
  // A limit of 0 turns the budget off again.
  budget.SetLimit(0);
  EXPECT_EQ(budget.WaitBefore(start + 60s), 0s);
}

}  // namespace
}  // namespace vellora
