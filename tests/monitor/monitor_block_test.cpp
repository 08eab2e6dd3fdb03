// A site that refuses to answer (429, 503, 403) is not read as a page: the route gets no fare and
// no mark, the site is left alone as long as it asks or for a refresh interval that doubles, and
// the status line says until when. With a fixed clock against the sample site's block modes.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "history/history_texts.h"
#include "monitor/monitor.h"
#include "monitor_fixture.h"
#include "support/sample_site_fixture.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using namespace std::chrono_literals;
using sample_site::RouteSettings;
using sample_site::SiteMode;
using testing::Monitor;
using testing::Settings;
using testing::U;

RouteSettings Blocking(SiteMode mode, int retry_after_seconds = 90) {
  RouteSettings settings;
  settings.mode = mode;
  settings.retry_after_seconds = retry_after_seconds;
  return settings;
}

int SearchRequests() {
  int count = 0;
  for (const auto& request : testing::Site().Requests()) {
    if (request.path.rfind("/search.action", 0) == 0) ++count;
  }
  return count;
}

class BlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::Site().ResetRoutes();
    testing::Site().ClearRequests();
    ASSERT_TRUE(monitor_.history.Open(dir_ / "history.db", monitor_.clock.Now()));
    monitor_.AddRoute("0111090503");
    monitor_.AddRoute("0111090504");
    // What an earlier cycle wrote, which a refused search leaves as it is.
    for (int row = 0; row < 2; ++row) {
      monitor_.monitor_list.SetCell(row, kColumnLowestFare, U("￥500(5折)"));
      monitor_.monitor_list.SetCell(row, kColumnBelowTarget, U("Y"));
    }
    // The first tick only notes the day; the ticks after it run cycles.
    monitor_.state.LastRefreshDate = TodayText(monitor_.clock.Now());
  }

  void Tick() { OnRefreshTimer(monitor_.context); }
  std::string Status() const { return monitor_.status.GetText().ToUtf8(); }
  std::string Cell(int row, int column) const {
    return monitor_.monitor_list.Cell(row, column).ToUtf8();
  }
  std::vector<SearchRecord> History(const char* id) {
    return monitor_.history.RouteHistory({U(id), U("北京"), U("上海"), U("2013-01-20")});
  }

  testing::TempDir dir_;
  Monitor monitor_{dir_.Path()};
};

struct BlockCase {
  const char* name;
  SiteMode mode;
  int retry_after;     // what the limited modes ask for; a negative one is a date already past
  const char* status;  // at 09:05:03
  std::chrono::seconds pause;
};

void PrintTo(const BlockCase& row, std::ostream* out) { *out << row.name; }

class BlockAnswerTest : public BlockTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockAnswerTest, IsNoPageAndLeavesTheSiteAloneUntilItsPauseEnds) {
  const BlockCase& c = GetParam();
  testing::Site().SetRoute("北京", "上海", "", Blocking(c.mode, c.retry_after));
  Tick();
  EXPECT_EQ(SearchRequests(), 1) << "the second route was asked while the site was paused";
  EXPECT_EQ(Status(), c.status);
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(Cell(row, kColumnLowestFare), "￥500(5折)");
    EXPECT_EQ(Cell(row, kColumnBelowTarget), "Y");
  }
  EXPECT_TRUE(monitor_.tray.Balloons().empty());
  const std::vector<SearchRecord> refused = History("0111090503");
  ASSERT_EQ(refused.size(), 1U);
  EXPECT_EQ(refused[0].outcome, SearchOutcome::kBlocked);
  EXPECT_EQ(refused[0].flight_count, 0);
  EXPECT_FALSE(refused[0].lowest_fare);
  EXPECT_TRUE(History("0111090504").empty()) << "a route passed over is no search";
  const FailingRun run =
      monitor_.history.FailingRunOf({U("0111090503"), U("北京"), U("上海"), U("2013-01-20")});
  EXPECT_TRUE(run.blocked);
  EXPECT_EQ(run.count, 0);
  EXPECT_EQ(FailingRouteTip(run).ToUtf8(), "站点限制访问");

  // Neither the next tick nor a double-click asks it until the pause is over.
  monitor_.clock.AdvanceSteady(c.pause - 2s);
  Tick();
  monitor_.monitor_list.SelectRow(0);
  RefreshRoute(monitor_.context, monitor_.monitor_list.SelectedRow());
  EXPECT_EQ(SearchRequests(), 1);
  EXPECT_EQ(Status().rfind("状态:站点限制访问,", 0), 0U) << Status();

  testing::Site().SetRoute("北京", "上海", "", Settings(3));
  monitor_.clock.AdvanceSteady(2s);
  Tick();
  EXPECT_EQ(SearchRequests(), 3);
  EXPECT_EQ(Status(), "状态:搜索航线完毕");
  EXPECT_NE(Cell(1, kColumnLowestFare), "￥500(5折)");
  EXPECT_FALSE(
      monitor_.history.FailingRunOf({U("0111090503"), U("北京"), U("上海"), U("2013-01-20")})
          .blocked);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BlockAnswerTest,
    ::testing::Values(
        // As long as the site asks, when that is longer than a refresh interval.
        BlockCase{"TooManyWithSeconds", SiteMode::kLimited, 600, "状态:站点限制访问,09:16 后重试",
                  600s},
        BlockCase{"TooManyWithADate", SiteMode::kLimitedDate, 600, "状态:站点限制访问,09:16 后重试",
                  600s},
        // One refresh interval (the timer's five minutes) when it asks for less or does not say.
        BlockCase{"TooManyWithFewSeconds", SiteMode::kLimited, 90, "状态:站点限制访问,09:11 后重试",
                  300s},
        BlockCase{"TooManyWithNoWait", SiteMode::kLimited, 0, "状态:站点限制访问,09:11 后重试",
                  300s},
        BlockCase{"TooManyWithADatePast", SiteMode::kLimitedDate, -3600,
                  "状态:站点限制访问,09:11 后重试", 300s},
        BlockCase{"Busy", SiteMode::kBusy, 90, "状态:站点限制访问,09:11 后重试", 300s},
        BlockCase{"Forbidden", SiteMode::kForbidden, 90, "状态:站点限制访问,09:11 后重试", 300s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockTest, PausesDoubleWhileTheSiteKeepsRefusingAndAGoodAnswerStartsAfresh) {
  testing::Site().SetRoute("北京", "上海", "", Blocking(SiteMode::kBusy));
  // 5, 10 and 20 minutes from 09:05:03; the clock's wall time stands still.
  for (const char* status : {"状态:站点限制访问,09:11 后重试", "状态:站点限制访问,09:16 后重试",
                             "状态:站点限制访问,09:26 后重试"}) {
    Tick();
    EXPECT_EQ(Status(), status);
    monitor_.clock.AdvanceSteady(monitor_.state.Site.pause.Until() - monitor_.clock.SteadyNow());
  }
  EXPECT_EQ(SearchRequests(), 3);

  // A page with no flights is an answer: "未搜索到", and the doubling starts afresh.
  testing::Site().SetRoute("北京", "上海", "", Settings(0));
  Tick();
  EXPECT_EQ(Cell(0, kColumnLowestFare), "未搜索到");
  EXPECT_EQ(Status(), "状态:搜索航线完毕");
  testing::Site().SetRoute("北京", "上海", "", Blocking(SiteMode::kBusy));
  Tick();
  EXPECT_EQ(Status(), "状态:站点限制访问,09:11 后重试");
}

TEST_F(BlockTest, ADoubleClickWhileSpreadingPausesTheSiteForTheRefreshInterval) {
  testing::Site().SetRoute("北京", "上海", "", Settings(3));
  monitor_.state.Search.spread = true;
  Tick();
  ASSERT_LT(monitor_.timer.Period(), 300000) << "the timer waits for the next route's moment";
  testing::Site().SetRoute("北京", "上海", "", Blocking(SiteMode::kBusy));
  monitor_.monitor_list.SelectRow(0);
  RefreshRoute(monitor_.context, monitor_.monitor_list.SelectedRow());
  EXPECT_EQ(monitor_.state.Site.pause.Until() - monitor_.clock.SteadyNow(), 300s);
  EXPECT_EQ(Status(), "状态:站点限制访问,09:11 后重试");
}

TEST_F(BlockTest, ARefusalOnALaterPageAsksForNoFurtherPage) {
  // Twelve pages of five; the site starts refusing after the first.
  testing::Site().SetRoute("北京", "上海", "", Settings(60));
  class RefuseFromPageTwo final : public SearchListener {
   public:
    void PageComing(int) override {
      RouteSettings refusing = Blocking(SiteMode::kLimited);
      refusing.flights = 60;
      testing::Site().SetRoute("北京", "上海", "", refusing);
    }
    void FlightRead(const FlightRow&) override {}
  } refusing;
  SearchContext search{monitor_.pump, monitor_.clock, &monitor_.state.Site};
  const DateSearch found = SearchFlights(search, U("北京"), U("上海"), U("20130120"), refusing);
  EXPECT_EQ(found.page_count, 12);
  EXPECT_EQ(found.answer, SearchAnswer::kRefused);
  EXPECT_EQ(SearchRequests(), 2) << "pages were asked for after the refusal";
  EXPECT_EQ(found.flights.size(), 5U) << "the first page's flights stay in what it found";
}

TEST_F(BlockTest, QuietHoursSearchNothingAndEachTickLooksAtTheClockAgain) {
  testing::Site().SetRoute("北京", "上海", "", Settings(3));
  monitor_.state.Search.quiet = QuietHours{23 * 60, 6 * 60};  // 23:00 to 06:00
  monitor_.clock.Set({2013, 1, 11, 23, 30, 0});
  monitor_.state.LastRefreshDate = TodayText(monitor_.clock.Now());
  Tick();
  EXPECT_EQ(SearchRequests(), 0);
  EXPECT_EQ(Status(), "状态:夜间暂停,06:00 恢复");
  // Never one shot to their end: a machine asleep then would resume hours late.
  EXPECT_EQ(monitor_.timer.Period(), 300000) << "no tick armed beyond the refresh interval";

  // Past midnight nothing is searched either. (The day's reload is the tick's as ever; the
  // fixture has no route file to reload, so the day is taken as noted.)
  monitor_.clock.Set({2013, 1, 12, 0, 30, 0});
  monitor_.state.LastRefreshDate = TodayText(monitor_.clock.Now());
  Tick();
  EXPECT_EQ(SearchRequests(), 0);
  EXPECT_EQ(monitor_.timer.Period(), 300000);

  // A double-click still searches.
  monitor_.monitor_list.SelectRow(0);
  RefreshRoute(monitor_.context, monitor_.monitor_list.SelectedRow());
  EXPECT_EQ(SearchRequests(), 1);

  // Nearer their end than an interval, the tick comes at their end.
  monitor_.clock.Set({2013, 1, 12, 5, 58, 0});
  Tick();
  EXPECT_EQ(SearchRequests(), 1);
  EXPECT_EQ(monitor_.timer.Period(), 120000);
  // The clock put back an hour (a change, DST) is seen at the next tick.
  monitor_.clock.Set({2013, 1, 12, 4, 58, 0});
  Tick();
  EXPECT_EQ(SearchRequests(), 1);
  EXPECT_EQ(Status(), "状态:夜间暂停,06:00 恢复");
  EXPECT_EQ(monitor_.timer.Period(), 300000);

  // A machine that slept through their end searches at the first tick after it, and the
  // refresh interval comes back.
  monitor_.clock.Set({2013, 1, 12, 9, 41, 0});
  Tick();
  EXPECT_EQ(SearchRequests(), 3);
  EXPECT_EQ(Status(), "状态:搜索航线完毕");
  EXPECT_EQ(monitor_.timer.Period(), 300000);
}

TEST_F(BlockTest, TheSettingsBudgetSpacesACyclesRequestsAndItsEndLiftsIt) {
  testing::Site().SetRoute("北京", "上海", "", Settings(3));
  monitor_.pump.MoveClockOnShortWaits(monitor_.clock, kBudgetWaitSlice);
  monitor_.state.Search.per_minute = 1;
  const auto start = monitor_.clock.SteadyNow();
  Tick();
  EXPECT_EQ(SearchRequests(), 2);
  EXPECT_EQ(monitor_.clock.SteadyNow() - start, 60s) << "the second route waited its turn";
  EXPECT_EQ(History("0111090504").size(), 1U);
  EXPECT_EQ(Status(), "状态:搜索航线完毕");

  monitor_.state.Search.per_minute.reset();
  Tick();
  EXPECT_EQ(SearchRequests(), 4);
  EXPECT_EQ(monitor_.clock.SteadyNow() - start, 60s);
}

}  // namespace
}  // namespace vellora
