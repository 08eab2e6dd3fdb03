/*
 * Checks FoldLowestOverDates, which turns a route's search rows, in the order given, into one row
 * per cycle. A cycle starts at each search of the own date and takes in the other dates' searches
 * up to the next one. Each case lists the rows fed in, the cycles expected and whether any other
 * date's search fell inside a cycle. A cycle's row is its cheapest search, keeping that search's
 * date, fare and flight count but the time of the own date's search; with no fare anywhere, the
 * own date's row stands with its outcome.
 */
#include "history/lowest_over_dates.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vellora {
namespace {

Text U(const char* utf8) { return Text::FromUtf8(utf8); }

constexpr const char* kOwn = "2013-01-20";

// A search of 北京-上海 on `date` at 09:mm; three flights when it found a fare.
SearchRecord At(int minute, const char* date, std::optional<double> fare,
                SearchOutcome outcome = SearchOutcome::kFaresFound) {
  // Every record shares one day and hour, so the minute alone orders the rows and tells one
  // cycle's time from another's.
  const LocalDateTime at{2013, 1, 11, 9, minute, 0};
  // A record with a fare lists three flights and one without lists none, so a folded row's flight
  // count shows which search it came from.
  return {U("0111090503"), U("北京"), U("上海"), U(date), at, fare, fare ? 3 : 0, outcome};
}

// One case: the rows fed in, the cycles expected and the expected other_dates flag.
struct FoldCase {
  const char* name;
  std::vector<SearchRecord> rows;
  std::vector<SearchRecord> cycles;
  bool other_dates;
  // Lets gtest print a case by its name in failure messages instead of its raw bytes.
  friend void PrintTo(const FoldCase& c, std::ostream* out) { *out << c.name; }
};

class FoldTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(FoldTest, EachCycleIsItsCheapestSearchAtTheTimeOfItsOwnDate) {
  const LowestOverDates folded = FoldLowestOverDates(GetParam().rows, U(kOwn));
  EXPECT_EQ(folded.cycles, GetParam().cycles);
  EXPECT_EQ(folded.other_dates, GetParam().other_dates);
}

// In the several-cycles case, the cycle at minute 0 holds 700, 650 and 720, so it becomes the
// 19th's 650 stamped at minute 0; the cycle at minute 3 holds 600, a miss and 640, so its own 600
// stays.
INSTANTIATE_TEST_SUITE_P(
    Cycles, FoldTest,
    ::testing::Values(
        FoldCase{"nothing", {}, {}, false},
        FoldCase{"own date only: the rows as they are",
                 {At(0, kOwn, 680), At(3, kOwn, std::nullopt, SearchOutcome::kFailed)},
                 {At(0, kOwn, 680), At(3, kOwn, std::nullopt, SearchOutcome::kFailed)},
                 false},
        FoldCase{"several cycles, each its lowest",
                 {At(0, kOwn, 700), At(1, "2013-01-19", 650), At(2, "2013-01-21", 720),
                  At(3, kOwn, 600), At(4, "2013-01-19", std::nullopt, SearchOutcome::kNothingFound),
                  At(5, "2013-01-21", 640)},
                 {At(0, "2013-01-19", 650), At(3, kOwn, 600)},
                 true},
        FoldCase{"only another date had fares",
                 {At(0, kOwn, std::nullopt, SearchOutcome::kNothingFound),
                  At(1, "2013-01-19", std::nullopt, SearchOutcome::kNothingFound),
                  At(2, "2013-01-21", 580)},
                 {At(0, "2013-01-21", 580)},
                 true},
        FoldCase{"no fares: the own date's search, its outcome marking the cycle",
                 {At(0, kOwn, std::nullopt, SearchOutcome::kFailed),
                  At(1, "2013-01-19", std::nullopt, SearchOutcome::kNothingFound),
                  At(3, kOwn, std::nullopt, SearchOutcome::kBlocked)},
                 {At(0, kOwn, std::nullopt, SearchOutcome::kFailed),
                  At(3, kOwn, std::nullopt, SearchOutcome::kBlocked)},
                 true},
        FoldCase{"equal fares: the own date's stays",
                 {At(0, kOwn, 600), At(1, "2013-01-19", 600), At(2, "2013-01-21", 600)},
                 {At(0, kOwn, 600)},
                 true},
        FoldCase{"other dates before the first own date: a cycle cut off, left out",
                 {At(0, "2013-01-19", 400), At(1, "2013-01-21", 450), At(3, kOwn, 700),
                  At(4, "2013-01-21", 690)},
                 {At(3, "2013-01-21", 690)},
                 true},
        FoldCase{"only rows of a cycle cut off: no other dates taken in",
                 {At(0, "2013-01-19", 400), At(3, kOwn, 700)},
                 {At(3, kOwn, 700)},
                 false}),
    [](const auto& info) {
      // gtest allows only letters, digits and underscores in test names, so each other character
      // becomes '_': "own date only: the rows as they are" gives
      // own_date_only__the_rows_as_they_are.
      std::string name;
      for (const char* c = info.param.name; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
      }
      return name;
    });

}  // namespace
}  // namespace vellora
