#include "search/spread_round.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace vellora {
namespace {

using namespace std::chrono_literals;
using Steady = SpreadMoments::Steady;
using Round = SpreadRound<std::string>;

const Steady kStart = Steady() + 1000h;
const std::vector<std::string> kRoutes{"a", "b", "c", "d"};

// The moments of a whole round, taken in order.
std::vector<std::chrono::steady_clock::duration> Moments(Round& round) {
  std::vector<std::chrono::steady_clock::duration> moments;
  while (!round.Finished()) {
    moments.push_back(round.NextDue() - kStart);
    round.Advance();
  }
  return moments;
}

TEST(SpreadRoundTest, EachRouteComesInItsSlotShiftedByAtMostAFifth) {
  std::set<std::chrono::steady_clock::duration::rep> first_moments;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    Round round(seed);
    round.Start(kStart, 400s, kRoutes);
    ASSERT_TRUE(round.Started());
    EXPECT_EQ(round.End(), kStart + 400s);
    EXPECT_EQ(round.NextSearch(), "a");
    const auto moments = Moments(round);
    ASSERT_EQ(moments.size(), 4U);
    for (std::size_t k = 0; k < moments.size(); ++k) {
      EXPECT_GE(moments[k], 100s * static_cast<int>(k)) << seed << " " << k;
      EXPECT_LE(moments[k], 100s * static_cast<int>(k) + 20s) << seed << " " << k;
    }
    first_moments.insert(moments[0].count());
  }
  EXPECT_GT(first_moments.size(), 10U) << "the shift is not random";

  // No routes or no interval: no round.
  Round empty(1);
  empty.Start(kStart, 400s, {});
  EXPECT_FALSE(empty.Started());
  empty.Start(kStart, 0s, kRoutes);
  EXPECT_FALSE(empty.Started());
}

TEST(SpreadRoundTest, ALateRoundMovesOnASlotApartInsteadOfAllAtOnce) {
  Round round(7);
  round.Start(kStart, 400s, kRoutes);
  round.Advance();
  // Less than a slot late: nothing moves.
  const Steady b = round.NextDue();
  round.CatchUp(b + 90s);
  EXPECT_EQ(round.NextDue(), b);
  // The machine slept for an hour: b comes now, c and d a slot apart after it, and so does the
  // next round.
  Round same(7);
  same.Start(kStart, 400s, kRoutes);
  same.Advance();
  same.Advance();
  const auto c_after_b = same.NextDue() - b;
  round.CatchUp(b + 1h);
  EXPECT_EQ(round.NextDue(), b + 1h);
  round.Advance();
  EXPECT_EQ(round.NextDue(), b + 1h + c_after_b);
  EXPECT_EQ(round.End(), kStart + 400s + 1h);
}

}  // namespace
}  // namespace vellora
