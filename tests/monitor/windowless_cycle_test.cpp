// The monitor core on its own: whole cycles over a run directory, with the routes taken from the
// store and everything the user would see handed to a face that keeps it, as a program without
// a display runs it. No list view, label, tray or player is involved.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "flights.h"
#include "history/history_store.h"
#include "monitor/monitor_context.h"
#include "monitor/planner.h"
#include "monitor_fixture.h"
#include "platform/ini.h"
#include "routes/route_store.h"
#include "support/sample_site_fixture.h"
#include "support/temp_dir.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

using testing::Settings;
using testing::U;

// What a face without a display gets: the status lines, the flights of the last search, each
// route's cells by row, and the alerts.
class KeptFace final : public MonitorFace {
 public:
  struct Alerted {
    Text route_id;
    std::vector<Text> lines;
  };

  void ShowStatus(const Text& text) override { statuses.push_back(text); }
  void ClearFlights() override { flights.clear(); }
  void ShowFlight(const FlightRow& flight) override { flights.push_back(flight); }
  void ShowFare(int row, const Text& fare) override { Cells(row).first = fare; }
  void ShowMark(int row, const Text& mark) override { Cells(row).second = mark; }
  bool Alert(const Route& route, const std::vector<Text>& lines) override {
    alerts.push_back({route.id, lines});
    return true;
  }
  void RouteRecorded(const Text& route_id) override { recorded.push_back(route_id); }
  void RouteMarked(const Text&) override {}
  void RoutesReloaded() override { ++reloads; }

  std::vector<Text> statuses;
  std::vector<FlightRow> flights;
  std::vector<std::pair<Text, Text>> cells;  // fare and mark, by row
  std::vector<Alerted> alerts;
  std::vector<Text> recorded;
  int reloads = 0;

 private:
  std::pair<Text, Text>& Cells(int row) {
    if (cells.size() <= static_cast<std::size_t>(row))
      cells.resize(static_cast<std::size_t>(row) + 1);
    return cells[static_cast<std::size_t>(row)];
  }
};

Text SiteFare(const char* from, const char* to, int flights) {
  const auto found = sample_site::FlightsFor(from, to, "20130120", testing::kSiteNow, flights);
  return U("￥" + std::to_string(found.at(0).price) + "(" +
           sample_site::DiscountText(found.at(0).price, found.at(0).full_fare) + ")");
}

TEST(WindowlessCycleTest, ThreeCyclesOverARunDirectory) {
  testing::Site().ResetRoutes();
  testing::Site().ClearRequests();
  testing::Site().SetRoute("北京", "上海", "", Settings(7));  // two pages, under the target
  testing::Site().SetRoute("上海", "北京", "", Settings(3));  // one page, above it
  testing::TempDir dir;
  const std::string data =
      "[0111090001]\r\n出发城市=北京\r\n到达城市=上海\r\n出发日期=2013-01-20\r\n"
      "心理价位=99999\r\n提示方式=音乐\r\n"
      "[0111090002]\r\n出发城市=上海\r\n到达城市=北京\r\n出发日期=2013-01-20\r\n"
      "心理价位=1\r\n提示方式=气泡\r\n"
      "[0111090003]\r\n出发城市=上海\r\n到达城市=北京\r\n出发日期=2013-01-11\r\n"
      "心理价位=1\r\n提示方式=气泡\r\n";
  testing::WriteBytes(dir / "data.dat", U(data).Bytes());

  FixedClock clock;  // 2013-1-11 09:05:03: the third route departs today and has expired
  ManualEventPump pump;
  const RouteStore store(clock, pump);
  RouteList routes;  // shown nowhere
  store.LoadRoutes(dir / "data.dat", routes);
  ASSERT_EQ(routes.Count(), 2U);
  HistoryStore history;
  ASSERT_TRUE(history.Open(dir / "history.db", clock.Now()));
  MonitorState state;
  MemoryTimer timer;
  const std::int32_t minutes = 3;
  timer.SetPeriod(RefreshPeriodMs(minutes));
  KeptFace face;
  MonitorContext context{.state = state,
                         .face = face,
                         .routes = routes,
                         .refresh_timer = timer,
                         .refresh_minutes = minutes,
                         .pump = pump,
                         .clock = clock,
                         .route_store = store,
                         .run_dir = dir.Path(),
                         .history = &history};

  for (int cycle = 0; cycle < 3; ++cycle) {
    clock.Set({2013, 1, 11, 9, 5 + 3 * cycle, 3});
    OnRefreshTimer(context);
    EXPECT_EQ(timer.Period(), 180000) << "the interval after cycle " << cycle;
  }

  // Every cycle searched both routes; the first tick of a run searches too.
  EXPECT_EQ(face.statuses.back(), U("状态:搜索航线完毕"));
  const Text searching_first = U("状态:正在搜索 北京-上海 2013-01-20 的机票信息...");
  EXPECT_EQ(std::count(face.statuses.begin(), face.statuses.end(), searching_first), 3);
  EXPECT_EQ(std::count(face.statuses.begin(), face.statuses.end(), U("状态:正在读取第2页...")), 3);
  ASSERT_EQ(face.cells.size(), 2U);
  EXPECT_EQ(face.cells[0], std::make_pair(SiteFare("北京", "上海", 7), U("Y")));
  EXPECT_EQ(face.cells[1], std::make_pair(SiteFare("上海", "北京", 3), U("N")));
  EXPECT_EQ(face.flights.size(), 3U) << "the last search's flights";
  // The bargain is alerted at each cycle, as the window alerts it.
  ASSERT_EQ(face.alerts.size(), 3U);
  for (const KeptFace::Alerted& alert : face.alerts) {
    EXPECT_EQ(alert.route_id, U("0111090001"));
    EXPECT_EQ(alert.lines.at(0), U("监控航线: 北京-上海"));
    EXPECT_EQ(alert.lines.at(2),
              U("实际价格: ￥") + TextBetween(SiteFare("北京", "上海", 7), U("￥"), U("(")));
  }
  EXPECT_EQ(face.alerts[2].lines.at(3), U("发现时间: 09:11:03"));

  // The history holds three searches of each route; the files keep the two routes as written.
  for (const char* id : {"0111090001", "0111090002"}) {
    const Route* route = nullptr;
    for (const Route& listed : routes.All()) {
      if (listed.id == U(id)) route = &listed;
    }
    ASSERT_NE(route, nullptr);
    const auto rows =
        history.RouteHistory({route->id, route->from_city, route->to_city, route->date});
    ASSERT_EQ(rows.size(), 3U) << id;
    EXPECT_EQ(rows[0].outcome, SearchOutcome::kFaresFound);
  }
  EXPECT_EQ(face.recorded.size(), 6U);
  EXPECT_EQ(ListIniSections(dir / "data.dat"),
            (std::vector<Text>{U("0111090001"), U("0111090002")}));
  EXPECT_EQ(ReadIniKey(dir / "data.dat", U("0111090001"), KeyAlertMode()), U("音乐"));
  EXPECT_EQ(face.reloads, 0);
}

}  // namespace
}  // namespace vellora
