#include "monitor/monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "flights.h"
#include "monitor/planner.h"
#include "monitor/verdict.h"
#include "monitor_fixture.h"
#include "platform/ini.h"
#include "search/codecs.h"
#include "search/exchange.h"
#include "support/http_server.h"
#include "support/sample_site_fixture.h"
#include "support/temp_dir.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

using sample_site::RouteSettings;
using sample_site::SiteMode;
using testing::Site;

Text Gbk(const std::string& utf8) { return Text::FromUtf8(utf8); }

// A route as the list shows it, before it has an id.
struct Trip {
  std::string from;
  std::string to;
  std::string date;  // as the list shows it: 2013-01-20
  std::string target;
  std::string mode;
};

const Trip kBeijingShanghai{"北京", "上海", "2013-01-20", "99999", "气泡"};
const Trip kQingdaoChengdu{"青岛", "成都", "2013-01-11", "99999", "音乐"};
const Trip kShanghaiBeijing{"上海", "北京", "2013-01-20", "99999", "气泡"};

vellora::Route Listed(const Trip& trip, const std::string& id) {
  return {.id = Gbk(id),
          .from_city = Gbk(trip.from),
          .to_city = Gbk(trip.to),
          .date = Gbk(trip.date),
          .target_price = Gbk(trip.target),
          .alert_mode = Gbk(trip.mode)};
}

std::string Compact(const std::string& date) {
  std::string compact;
  for (char c : date) {
    if (c != '-') compact += c;
  }
  return compact;
}

RouteSettings Settings(int flights, SiteMode mode = SiteMode::kNormal) {
  RouteSettings settings;
  settings.flights = flights;
  settings.mode = mode;
  return settings;
}

// The cheapest fare the site lists for a route set to `flights` flights: "￥560(5.6折)".
Text SiteFare(const Trip& route, int flights) {
  const auto found = sample_site::FlightsFor(route.from, route.to, Compact(route.date),
                                             testing::kSiteNow, flights);
  return Gbk("￥" + std::to_string(found.at(0).price) + "(" +
             sample_site::DiscountText(found.at(0).price, found.at(0).full_fare) + ")");
}

Text Searching(const Trip& route) {
  return Gbk("状态:正在搜索 " + route.from + "-" + route.to + " " + route.date + " 的机票信息...");
}

// The status after the pages of a route that lists `flights` flights (the site writes blanks
// around the number, and both stay).
Text Found(int flights) { return Gbk("状态:搜索到  " + std::to_string(flights) + " 个航班"); }

std::vector<Text> Texts(const std::vector<std::string>& utf8) {
  std::vector<Text> texts;
  for (const auto& text : utf8) texts.push_back(Gbk(text));
  return texts;
}

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Site().ResetRoutes();
    Site().ClearRequests();
    testing::WriteBytes(run_dir_ / "ts.mp3", "ID3");
  }

  void SiteRoute(const Trip& route, const RouteSettings& settings) {
    Site().SetRoute(route.from, route.to, "", settings);
  }

  int AddRow(const Trip& route, const std::string& id = "0111090503") {
    routes_.Append(Listed(route, id));
    return static_cast<int>(routes_.Count()) - 1;
  }

  // The routes whose first page was requested, in order, as "from-to date".
  static std::vector<std::string> SearchedRoutes(const std::vector<Trip>& candidates) {
    std::vector<std::string> searched;
    for (const auto& request : Site().Requests()) {
      for (const Trip& route : candidates) {
        const std::string first_page =
            "/search.action?begin=" + UrlEncodeUtf8(Gbk(route.from)).Bytes() +
            "&end=" + UrlEncodeUtf8(Gbk(route.to)).Bytes() + "&date=" + Compact(route.date) + "&";
        if (request.path.starts_with(first_page)) {
          searched.push_back(route.from + "-" + route.to + " " + route.date);
        }
      }
    }
    return searched;
  }

  static int RequestCount() { return static_cast<int>(Site().Requests().size()); }

  // Writes the route into data.dat under `id` and lets the site list two flights for it.
  void StoreRoute(const std::string& id, const Trip& route) {
    ASSERT_FALSE(WriteIniKeys(run_dir_ / "data.dat", Gbk(id),
                              {{KeyFromCity(), Gbk(route.from)},
                               {KeyToCity(), Gbk(route.to)},
                               {KeyDate(), Gbk(route.date)},
                               {KeyTargetPrice(), Gbk(route.target)},
                               {KeyAlertMode(), Gbk(route.mode)}}));
    SiteRoute(route, Settings(2));
  }

  Text Cell(int row, int column) const { return monitor_list_.Cell(row, column); }

  // Runs `nested` once, at the first dispatch while `route` is being searched: inside the wait
  // for its first page when the site is slow for it.
  void DuringSearchOf(const Trip& route, std::function<void()> nested) {
    pump_.SetHook([this, status = Searching(route), nested = std::move(nested)] {
      if (nested_ran_ || status_.GetText() != status) return;
      nested_ran_ = true;
      nested();
    });
  }

  testing::TempDir run_dir_;
  MonitorState state_;
  MemoryListView monitor_list_{8};
  MemoryListView latest_{5};
  MemoryLabel status_;
  MemoryTimer timer_{300000};
  std::int32_t refresh_minutes_ = 5;
  MemoryTrayIcon tray_;
  MemorySoundPlayer sound_;
  ManualEventPump pump_;
  FixedClock clock_;  // 2013-1-11 09:05:03
  RouteStore store_{clock_, pump_};
  int summary_refreshes_ = 0;
  bool nested_ran_ = false;
  std::function<void(const Text&)> on_route_marked_;
  testing::ListRig rig_{state_,
                        {monitor_list_, latest_, status_, tray_, sound_, run_dir_.Path()},
                        timer_,
                        refresh_minutes_,
                        pump_,
                        clock_,
                        store_,
                        {.route_marked =
                             [this](const Text& id) {
                               if (on_route_marked_) on_route_marked_(id);
                             },
                         .routes_reloaded = [this] { ++summary_refreshes_; }}};
  RouteList& routes_ = rig_.routes;
  MonitorContext& context_ = rig_.context;
};

TEST_F(MonitorTest, CycleMarksAlertsAndReportsEveryRoute) {
  const Trip balloon = kBeijingShanghai;
  const Trip music = kQingdaoChengdu;
  Trip nothing = kShanghaiBeijing;
  nothing.target = "100";
  SiteRoute(balloon, Settings(7));  // two pages
  SiteRoute(music, Settings(3));
  SiteRoute(nothing, Settings(3, SiteMode::kEmpty));
  AddRow(balloon);
  AddRow(music);
  const int nothing_row = AddRow(nothing);
  monitor_list_.SetCell(nothing_row, kColumnLowestFare, Gbk("￥900(9折)"));
  monitor_list_.SetCell(nothing_row, kColumnBelowTarget, Gbk("N"));

  RunMonitorCycle(context_);

  EXPECT_EQ(status_.History(),
            (std::vector<Text>{Searching(balloon), Gbk("状态:正在读取第2页..."), Found(7),
                               Searching(music), Found(3), Searching(nothing),
                               Gbk("状态:搜索到 个航班"), Gbk("状态:搜索航线完毕")}));
  EXPECT_EQ(Cell(0, kColumnLowestFare), SiteFare(balloon, 7));
  EXPECT_EQ(Cell(0, kColumnBelowTarget), Gbk("Y"));
  EXPECT_EQ(Cell(1, kColumnLowestFare), SiteFare(music, 3));
  EXPECT_EQ(Cell(1, kColumnBelowTarget), Gbk("Y"));
  EXPECT_EQ(Cell(2, kColumnLowestFare), Gbk("未搜索到"));
  EXPECT_EQ(Cell(2, kColumnBelowTarget), Gbk("N")) << "cell 7 keeps what it held";

  const Text price = TextBetween(SiteFare(balloon, 7), Gbk("￥"), Gbk("("));
  EXPECT_EQ(tray_.Balloons(),
            (std::vector<ShownBalloon>{
                {Gbk("发现特价机票"),
                 Gbk("监控航线: 北京-上海\r\n出发日期: 2013-01-20\r\n实际价格: ￥") + price +
                     Gbk("\r\n发现时间: 09:05:03"),
                 30000}}));
  EXPECT_EQ(sound_.Plays(), (std::vector<std::filesystem::path>{run_dir_ / "ts.mp3"}));
  EXPECT_EQ(state_.MonitorBusy, 0);
  EXPECT_EQ(latest_.RowCount(), 0) << "the latest flights are those of the last route";
}

TEST_F(MonitorTest, EmptyListMakesNoRequest) {
  RunMonitorCycle(context_);
  EXPECT_EQ(status_.History(), Texts({"状态:暂无航线"}));
  EXPECT_EQ(RequestCount(), 0);
  EXPECT_EQ(state_.MonitorBusy, 0);
}

TEST(ClockTextTest, TwoDigitsEach) {
  EXPECT_EQ(ClockText({2013, 1, 11, 9, 5, 3}), Gbk("09:05:03"));
  EXPECT_EQ(ClockText({2013, 1, 11, 0, 0, 0}), Gbk("00:00:00"));
  EXPECT_EQ(ClockText({2013, 1, 11, 23, 59, 59}), Gbk("23:59:59"));
}

// ---- The price verdict, on pages written by hand: the site's own fares are whole yuan.

struct PriceCase {
  const char* name;
  const char* fare;    // the first flight's lowest-price text, UTF-8
  const char* target;  // cell 4
  const char* mark;    // cell 7 afterwards; "-" is what it held before
  int balloons;
  friend void PrintTo(const PriceCase& c, std::ostream* out) { *out << c.name; }
};

std::string HandWrittenPage(const std::string& fare) {
  return "<html><body>搜索到 1 个航班<br/>[首页][上页] 1/1 <a href=\"#\">下页</a><br/>"
         "当前按价格排序<br/>1.&#19996;&#33322;MU5138<br/>起飞:07:00&nbsp;T3<br/>"
         "到达:09:15&nbsp;T2<br/>最低价:" +
         fare + "<br/><a href=\"#\">报价(查看) </a><br/>返回首页</body></html>";
}

class PriceTest : public MonitorTest, public ::testing::WithParamInterface<PriceCase> {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    server_.Routes().Get("/search.action", [page = HandWrittenPage(GetParam().fare)](
                                               const httplib::Request&, httplib::Response& res) {
      res.set_content(page, "text/html; charset=utf-8");
    });
    server_.Start();
    // No worker may read the environment while it changes.
    ASSERT_TRUE(WaitForHttpWorkers(std::chrono::seconds(10)));
    setenv("VELLORA_SEARCH_HOST", ("127.0.0.1:" + std::to_string(server_.Port())).c_str(), 1);
  }
  void TearDown() override {
    WaitForHttpWorkers(std::chrono::seconds(10));
    setenv("VELLORA_SEARCH_HOST", Site().HostPort().c_str(), 1);
  }
  testing::HttpServer server_;
};

TEST_P(PriceTest, MarksAndAlertsOnTheTruncatedTarget) {
  const PriceCase& c = GetParam();
  Trip route = kBeijingShanghai;
  route.target = c.target;
  AddRow(route);
  monitor_list_.SetCell(0, kColumnBelowTarget, Gbk("-"));

  RunMonitorCycle(context_);

  EXPECT_EQ(Cell(0, kColumnLowestFare), Gbk(c.fare));
  EXPECT_EQ(Cell(0, kColumnBelowTarget), Gbk(c.mark));
  EXPECT_EQ(static_cast<int>(tray_.Balloons().size()), c.balloons);
}

INSTANTIATE_TEST_SUITE_P(
    Prices, PriceTest,
    ::testing::Values(PriceCase{"below_target", "￥560(5.6折)", "600", "Y", 1},
                      PriceCase{"above_target", "￥560(5.6折)", "559", "N", 0},
                      PriceCase{"at_target", "￥560(5.6折)", "560", "Y", 1},
                      PriceCase{"target_fraction_dropped", "￥600.5(6折)", "600.9", "N", 0},
                      PriceCase{"price_fraction_kept", "￥600.5(6折)", "601", "Y", 1},
                      PriceCase{"zero_price_no_mark", "￥0(全价)", "600", "-", 0},
                      PriceCase{"no_number_no_mark", "￥特价(全价)", "600", "-", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The music alert.

struct MusicCase {
  const char* name;
  bool playing_before;
  bool sound_file;
  int music_routes;
  int plays;
  friend void PrintTo(const MusicCase& c, std::ostream* out) { *out << c.name; }
};

class MusicTest : public MonitorTest, public ::testing::WithParamInterface<MusicCase> {};

TEST_P(MusicTest, PlaysOnlyWhenNothingIsPlaying) {
  const MusicCase& c = GetParam();
  if (!c.sound_file) std::filesystem::remove(run_dir_ / "ts.mp3");
  sound_.SetPlaying(c.playing_before);
  const std::vector<Trip> routes{kQingdaoChengdu, {"成都", "青岛", "2013-01-20", "99999", "音乐"}};
  for (int i = 0; i < c.music_routes; ++i) {
    SiteRoute(routes[i], Settings(2));
    AddRow(routes[i]);
  }

  RunMonitorCycle(context_);

  EXPECT_EQ(static_cast<int>(sound_.Plays().size()), c.plays);
  for (int i = 0; i < c.music_routes; ++i) EXPECT_EQ(Cell(i, kColumnBelowTarget), Gbk("Y"));
  EXPECT_TRUE(tray_.Balloons().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Music, MusicTest,
    ::testing::Values(MusicCase{"second_route_finds_it_playing", false, true, 2, 1},
                      MusicCase{"not_again_while_playing", true, true, 1, 0},
                      MusicCase{"missing_file_plays_nothing", false, false, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The manual refresh.

struct ManualCase {
  const char* name;
  RouteSettings settings;
  int selected;
  const char* fare;    // cell 6 afterwards, UTF-8; nullptr: the site's fare
  const char* status;  // the last status; nullptr: none was written
  int requests;
  friend void PrintTo(const ManualCase& c, std::ostream* out) { *out << c.name; }
};

class ManualRefreshTest : public MonitorTest, public ::testing::WithParamInterface<ManualCase> {};

TEST_P(ManualRefreshTest, WritesTheFareButNoMarkOrAlert) {
  const ManualCase& c = GetParam();
  Trip route = kBeijingShanghai;
  route.target = "99999";
  SiteRoute(route, c.settings);
  AddRow(route);
  monitor_list_.SetCell(0, kColumnLowestFare, Gbk("￥900(9折)"));
  monitor_list_.SetCell(0, kColumnBelowTarget, Gbk("N"));
  monitor_list_.SelectRow(c.selected);

  RefreshRoute(context_, monitor_list_.SelectedRow());

  EXPECT_EQ(Cell(0, kColumnLowestFare), c.fare ? Gbk(c.fare) : SiteFare(route, c.settings.flights));
  EXPECT_EQ(Cell(0, kColumnBelowTarget), Gbk("N"));
  if (c.status) {
    EXPECT_EQ(status_.GetText(), Gbk(c.status));
  } else {
    EXPECT_TRUE(status_.History().empty());
  }
  EXPECT_EQ(RequestCount(), c.requests);
  EXPECT_TRUE(tray_.Balloons().empty());
  EXPECT_EQ(state_.MonitorBusy, 0);
  EXPECT_TRUE(timer_.History().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Manual, ManualRefreshTest,
    ::testing::Values(ManualCase{"finds_flights", Settings(7), 0, nullptr, "状态:搜索到  7 个航班",
                                 2},
                      ManualCase{"finds_nothing", Settings(3, SiteMode::kEmpty), 0, "￥900(9折)",
                                 "状态:搜索到 个航班", 1},
                      ManualCase{"no_selection", Settings(3), -1, "￥900(9折)", nullptr, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Handlers nested inside a cycle's waits.

TEST_F(MonitorTest, ManualRefreshInsideACycleWaitDoesNotLendItsFare) {
  const Trip slow = kBeijingShanghai;
  Trip other = kShanghaiBeijing;
  other.target = "1";
  SiteRoute(slow, Settings(3, SiteMode::kSlow));
  SiteRoute(other, Settings(4));
  AddRow(slow);
  AddRow(other);
  monitor_list_.SelectRow(1);
  DuringSearchOf(slow, [this] { RefreshRoute(context_, monitor_list_.SelectedRow()); });

  RunMonitorCycle(context_);

  ASSERT_TRUE(nested_ran_);
  EXPECT_EQ(SearchedRoutes({slow, other}),
            (std::vector<std::string>{"北京-上海 2013-01-20", "上海-北京 2013-01-20",
                                      "上海-北京 2013-01-20"}));
  // The nested search filled the shared list first; the cycle still marks its own fare.
  EXPECT_EQ(Cell(0, kColumnLowestFare), SiteFare(slow, 3));
  EXPECT_EQ(Cell(0, kColumnBelowTarget), Gbk("Y"));
  EXPECT_EQ(Cell(1, kColumnLowestFare), SiteFare(other, 4));
  EXPECT_EQ(Cell(1, kColumnBelowTarget), Gbk("N"));
  ASSERT_EQ(tray_.Balloons().size(), 1u);
  const Text first_line = Gbk("监控航线: 北京-上海\r\n");
  EXPECT_EQ(LeftBytes(tray_.Balloons()[0].text, static_cast<std::int64_t>(first_line.Size())),
            first_line);
  EXPECT_EQ(status_.GetText(), Gbk("状态:搜索航线完毕"));
}

TEST_F(MonitorTest, SecondCycleInsideTheFirstReturnsAtOnce) {
  SiteRoute(kBeijingShanghai, Settings(3));
  AddRow(kBeijingShanghai);
  std::size_t statuses_before = 0;
  std::size_t statuses_after = 0;
  DuringSearchOf(kBeijingShanghai, [&] {
    statuses_before = status_.History().size();
    RunMonitorCycle(context_);
    statuses_after = status_.History().size();
    EXPECT_EQ(state_.MonitorBusy, 1);
  });

  RunMonitorCycle(context_);

  ASSERT_TRUE(nested_ran_);
  EXPECT_EQ(statuses_after, statuses_before);
  EXPECT_EQ(status_.History(),
            (std::vector<Text>{Searching(kBeijingShanghai), Found(3), Gbk("状态:搜索航线完毕")}));
  EXPECT_EQ(RequestCount(), 1);
  EXPECT_EQ(state_.MonitorBusy, 0);
}

TEST_F(MonitorTest, EditorSaveDuringACycleGetsTheSavedPeriodBack) {
  state_.LastRefreshDate = Gbk("2013-1-11");
  SiteRoute(kBeijingShanghai, Settings(3));
  AddRow(kBeijingShanghai);
  // The editor re-arms the timer with a new interval, and its tick comes during the cycle.
  DuringSearchOf(kBeijingShanghai, [this] {
    refresh_minutes_ = 3;
    timer_.SetPeriod(180000);
    OnRefreshTimer(context_);
  });

  OnRefreshTimer(context_);

  ASSERT_TRUE(nested_ran_);
  EXPECT_EQ(timer_.History(), (std::vector<int>{0, 180000, 0, 180000, 300000}));
  EXPECT_EQ(RequestCount(), 1) << "the nested tick's cycle searched nothing";
  EXPECT_EQ(state_.MonitorBusy, 0);
}

TEST_F(MonitorTest, FirstTickOnlyRecordsTheDateALaterDayReloadsFirst) {
  const std::filesystem::path data = run_dir_ / "data.dat";
  const Trip tomorrow{"北京", "上海", "2013-01-12", "1", "气泡"};
  const Trip later{"上海", "北京", "2013-01-20", "1", "气泡"};
  StoreRoute("0111090001", tomorrow);
  StoreRoute("0111090002", later);
  store_.LoadRoutes(data, routes_);
  ASSERT_EQ(monitor_list_.RowCount(), 2);

  // Midnight has passed since start-up, but the first tick does not reload.
  clock_.Set({2013, 1, 12, 0, 0, 30});
  OnRefreshTimer(context_);
  EXPECT_EQ(state_.LastRefreshDate, Gbk("2013-1-12"));
  EXPECT_EQ(SearchedRoutes({tomorrow, later}),
            (std::vector<std::string>{"北京-上海 2013-01-12", "上海-北京 2013-01-20"}));
  EXPECT_EQ(summary_refreshes_, 0);

  clock_.Set({2013, 1, 13, 8, 0, 0});
  Site().ClearRequests();
  OnRefreshTimer(context_);
  EXPECT_EQ(state_.LastRefreshDate, Gbk("2013-1-13"));
  EXPECT_EQ(SearchedRoutes({tomorrow, later}), (std::vector<std::string>{"上海-北京 2013-01-20"}));
  ASSERT_EQ(monitor_list_.RowCount(), 1);
  EXPECT_EQ(Cell(0, kColumnRouteId), Gbk("0111090002"));
  EXPECT_EQ(ListIniSections(data), (std::vector<Text>{Gbk("0111090002")}));
  EXPECT_EQ(summary_refreshes_, 1);
  EXPECT_EQ(timer_.Period(), 300000);
}

// ---- Routes with options.

// The cheapest flight the site lists on `date` (yyyy-mm-dd) departing within [from, to) minutes
// of the day, as "date fare flight".
struct SiteCheapest {
  std::string date;
  int price = 0;
  std::string fare;    // ￥560(5.6折)
  std::string flight;  // 东航MU5138
};
std::optional<SiteCheapest> CheapestOn(const Trip& route, const std::string& date, int from, int to,
                                       int flights) {
  std::optional<SiteCheapest> cheapest;
  for (const auto& f :
       sample_site::FlightsFor(route.from, route.to, Compact(date), testing::kSiteNow, flights)) {
    if (f.departure_minute < from || f.departure_minute >= to) continue;
    if (cheapest && cheapest->price <= f.price) continue;
    cheapest = SiteCheapest{date, f.price,
                            "￥" + std::to_string(f.price) + "(" +
                                sample_site::DiscountText(f.price, f.full_fare) + ")",
                            f.airline + f.number};
  }
  return cheapest;
}

TEST_F(MonitorTest, ARouteWithOptionsIsMarkedFromTheCheapestCountedFlightOfItsDates) {
  const Trip route{"北京", "上海", "2013-01-20", "99999", "气泡"};
  StoreRoute("0111090001", route);
  SiteRoute(route, Settings(5));
  ASSERT_FALSE(WriteIniKeys(run_dir_ / "data.dat", Gbk("0111090001"),
                            {{Gbk("日期浮动"), Gbk("2")}, {Gbk("起飞时段"), Gbk("00:00-12:00")}}));
  store_.LoadRoutes(run_dir_ / "data.dat", routes_);
  std::optional<SiteCheapest> expected;
  for (const char* date : {"2013-01-20", "2013-01-19", "2013-01-21", "2013-01-18", "2013-01-22"}) {
    const auto on_date = CheapestOn(route, date, 0, 12 * 60, 5);
    if (on_date && (!expected || on_date->price < expected->price)) expected = on_date;
  }
  ASSERT_TRUE(expected.has_value());
  // The site's fares make this a real choice: another date than the route's own, and a cheaper
  // flight on it that leaves after noon.
  EXPECT_NE(expected->date, route.date);
  EXPECT_LT(CheapestOn(route, expected->date, 0, 24 * 60, 5)->price, expected->price);
  std::vector<Text> marked;
  on_route_marked_ = [&](const Text& id) { marked.push_back(id); };

  OnRefreshTimer(context_);
  // One page a date, its own date first.
  std::vector<std::string> dates;
  for (const auto& request : Site().Requests()) {
    const auto at = request.path.find("&date=");
    if (request.path.starts_with("/search.action") && at != std::string::npos) {
      dates.push_back(request.path.substr(at + 6, 8));
    }
  }
  EXPECT_EQ(dates,
            (std::vector<std::string>{"20130120", "20130119", "20130121", "20130118", "20130122"}));
  EXPECT_EQ(Cell(0, kColumnLowestFare), Gbk(expected->fare));
  EXPECT_EQ(Cell(0, kColumnBelowTarget), Gbk("Y"));
  ASSERT_EQ(tray_.Balloons().size(), 1U);
  EXPECT_NE(tray_.Balloons()[0].text.ToUtf8().find("出发日期: " + expected->date),
            std::string::npos);
  EXPECT_EQ(
      state_.FareNotes.at("0111090001")
          .tip.ToUtf8()
          .rfind("最低价 " + expected->fare + " 于 " + expected->date + " " + expected->flight, 0),
      0U);
  EXPECT_EQ(marked, std::vector<Text>{Gbk("0111090001")});
  // The lower list holds that date's flights before noon, numbered from 1.
  ASSERT_GT(latest_.RowCount(), 0);
  bool lists_the_fare = false;
  for (int row = 0; row < latest_.RowCount(); ++row) {
    EXPECT_EQ(latest_.Cell(row, 0), IntegerText(row + 1));
    EXPECT_LT(latest_.Cell(row, 2).ToUtf8().substr(0, 2), "12");
    if (latest_.Cell(row, 4) == Gbk(expected->fare)) lists_the_fare = true;
  }
  EXPECT_TRUE(lists_the_fare);

  // Filters that leave nothing: "未搜索到", and a tooltip that says why.
  Site().ClearRequests();
  ASSERT_FALSE(
      WriteIniKeys(run_dir_ / "data.dat", Gbk("0111090001"), {{Gbk("航空公司"), Gbk("ZZ")}}));
  testing::TakeOptions(routes_, run_dir_ / "data.dat", Gbk("0111090001"));
  OnRefreshTimer(context_);
  EXPECT_EQ(Cell(0, kColumnLowestFare), Gbk("未搜索到"));
  EXPECT_TRUE(state_.FareNotes.at("0111090001").filtered_out);
  EXPECT_EQ(latest_.RowCount(), 0);
}

// ---- Spread searching.

// Three routes spread over a 5-minute interval from 23:52 on the 11th, the first of them dated
// the 12th: the reload at midnight takes it away. Quiet hours from 00:06 to 00:10 follow.
TEST_F(MonitorTest, SpreadSearchingGivesEachRouteItsMomentAcrossMidnightAndQuietHours) {
  const Trip today{"北京", "上海", "2013-01-12", "1", "气泡"};
  const Trip later{"青岛", "成都", "2013-01-20", "1", "气泡"};
  StoreRoute("0111090001", today);
  StoreRoute("0111090002", kShanghaiBeijing);
  StoreRoute("0111090003", later);
  store_.LoadRoutes(run_dir_ / "data.dat", routes_);
  ASSERT_EQ(monitor_list_.RowCount(), 3);
  state_.Search.spread = true;
  state_.Search.quiet = QuietHours{6, 10};
  // The clock at `ms` after 23:52:00 (whole seconds of wall time).
  const auto set_clock = [this](std::int64_t ms) {
    const std::int64_t second = 23 * 3600 + 52 * 60 + ms / 1000;
    clock_.Set({2013, 1, static_cast<int>(11 + second / 86400),
                static_cast<int>(second / 3600 % 24), static_cast<int>(second / 60 % 60),
                static_cast<int>(second % 60)});
  };
  set_clock(0);
  state_.LastRefreshDate = TodayText(clock_.Now());

  // The timer's ticks until 22 minutes have passed: which route each searched, and when.
  std::map<std::string, std::vector<std::int64_t>> searched;  // seconds after 23:52
  std::int64_t elapsed_ms = 0;
  std::size_t requests_seen = 0;
  int ticks = 0;
  while (elapsed_ms < 22 * 60 * 1000 && ticks < 100) {
    OnRefreshTimer(context_);
    ++ticks;
    const auto requests = Site().Requests();
    ASSERT_LE(requests.size(), requests_seen + 1) << "more than one request at a tick";
    if (requests.size() > requests_seen) {
      const auto names = SearchedRoutes({today, kShanghaiBeijing, later});
      searched[names.back()].push_back(elapsed_ms / 1000);
      requests_seen = requests.size();
      EXPECT_EQ(status_.GetText(), Gbk("状态:" + names.back() + " 搜索到  2 个航班"));
    }
    EXPECT_EQ(state_.MonitorBusy, 0);
    ASSERT_GT(timer_.Period(), 0);
    ASSERT_LE(timer_.Period(), 300000);
    elapsed_ms += timer_.Period();
    clock_.AdvanceSteady(std::chrono::milliseconds(timer_.Period()));
    set_clock(elapsed_ms);
  }
  // Slots of 100 s while there are three routes, of 150 s once the reload at 00:00 took one
  // away; each route at most a fifth of a slot into its own. Quiet hours from 00:06 (840 s) to
  // 00:10 (1080 s), where a round starts afresh.
  const std::map<std::string, std::vector<std::int64_t>> slots{
      {"北京-上海 2013-01-12", {0, 300}},
      {"上海-北京 2013-01-20", {100, 400, 600, 1080}},
      {"青岛-成都 2013-01-20", {200, 500, 750, 1230}}};
  for (const auto& [route, starts] : slots) {
    const std::vector<std::int64_t>& moments = searched[route];
    ASSERT_EQ(moments.size(), starts.size()) << route;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const std::int64_t slot = starts[i] < 600 ? 100 : 150;
      EXPECT_GE(moments[i], starts[i]) << route << " " << i;
      EXPECT_LE(moments[i], starts[i] + slot / 5) << route << " " << i;
    }
  }
  EXPECT_EQ(monitor_list_.RowCount(), 2);
  EXPECT_EQ(summary_refreshes_, 1);
  const auto said = status_.History();
  EXPECT_NE(std::find(said.begin(), said.end(), Gbk("状态:夜间暂停,00:10 恢复")), said.end());

  // Spreading turned off: the next tick searches every route and the interval comes back.
  state_.Search.spread = false;
  Site().ClearRequests();
  OnRefreshTimer(context_);
  EXPECT_EQ(SearchedRoutes({kShanghaiBeijing, later}).size(), 2U);
  EXPECT_EQ(status_.GetText(), Gbk("状态:搜索航线完毕"));
  EXPECT_EQ(timer_.Period(), 300000);
}

// With spreading, each date of a route with options is a search of its own: the route is
// marked once its last date came, from the cheapest of them all.
TEST_F(MonitorTest, SpreadSearchingGivesEachDateOfARouteWithOptionsItsOwnMoment) {
  StoreRoute("0111090001", kBeijingShanghai);
  StoreRoute("0111090002", kShanghaiBeijing);
  ASSERT_FALSE(
      WriteIniKeys(run_dir_ / "data.dat", Gbk("0111090002"), {{Gbk("日期浮动"), Gbk("1")}}));
  store_.LoadRoutes(run_dir_ / "data.dat", routes_);
  state_.Search.spread = true;
  state_.LastRefreshDate = TodayText(clock_.Now());
  std::optional<SiteCheapest> expected;
  for (const char* date : {"2013-01-20", "2013-01-19", "2013-01-21"}) {
    const auto on_date = CheapestOn(kShanghaiBeijing, date, 0, 24 * 60, 2);
    if (on_date && (!expected || on_date->price < expected->price)) expected = on_date;
  }
  // Four searches in a 5-minute interval: slots of 75 s.
  std::vector<std::int64_t> moments;
  std::int64_t elapsed = 0;
  std::size_t seen = 0;
  while (elapsed < 300000) {
    OnRefreshTimer(context_);
    if (Site().Requests().size() > seen) {
      ASSERT_EQ(Site().Requests().size(), seen + 1) << "more than one request at a tick";
      seen = Site().Requests().size();
      moments.push_back(elapsed / 1000);
      // Not marked before its last date.
      if (moments.size() == 3) {
        EXPECT_EQ(Cell(1, kColumnLowestFare), Text());
      }
    }
    elapsed += timer_.Period();
    clock_.AdvanceSteady(std::chrono::milliseconds(timer_.Period()));
  }
  ASSERT_EQ(moments.size(), 4U);
  for (std::size_t i = 0; i < moments.size(); ++i) {
    EXPECT_GE(moments[i], 75 * static_cast<std::int64_t>(i)) << i;
    EXPECT_LE(moments[i], 75 * static_cast<std::int64_t>(i) + 15) << i;
  }
  EXPECT_EQ(SearchedRoutes({kBeijingShanghai, kShanghaiBeijing}).size(), 2U);
  EXPECT_EQ(Cell(1, kColumnLowestFare), Gbk(expected->fare));
  EXPECT_EQ(status_.GetText().ToUtf8().rfind("状态:上海-北京 2013-01-20 搜索到", 0), 0U);
}

// A round that crosses midnight keeps the dates it started with: the 12th, tomorrow at 23:59,
// is searched in its place after midnight, and the route is concluded from all three dates.
TEST_F(MonitorTest, ASpreadRoundAcrossMidnightSearchesTheDatesItStartedWith) {
  const Trip route{"上海", "北京", "2013-01-13", "99999", "气泡"};
  StoreRoute("0111090002", route);
  ASSERT_FALSE(
      WriteIniKeys(run_dir_ / "data.dat", Gbk("0111090002"), {{Gbk("日期浮动"), Gbk("1")}}));
  store_.LoadRoutes(run_dir_ / "data.dat", routes_);
  state_.Search.spread = true;
  // The clock at `ms` after 23:59:00 on the 11th.
  const auto set_clock = [this](std::int64_t ms) {
    const std::int64_t second = 23 * 3600 + 59 * 60 + ms / 1000;
    clock_.Set({2013, 1, static_cast<int>(11 + second / 86400),
                static_cast<int>(second / 3600 % 24), static_cast<int>(second / 60 % 60),
                static_cast<int>(second % 60)});
  };
  set_clock(0);
  state_.LastRefreshDate = TodayText(clock_.Now());
  std::optional<SiteCheapest> expected;
  for (const char* date : {"2013-01-13", "2013-01-12", "2013-01-14"}) {
    const auto on_date = CheapestOn(route, date, 0, 24 * 60, 2);
    if (on_date && (!expected || on_date->price < expected->price)) expected = on_date;
  }
  ASSERT_TRUE(expected.has_value());
  // Three searches in a 5-minute interval: slots of 100 s, the first before midnight.
  for (std::int64_t elapsed = 0; elapsed < 300000;) {
    OnRefreshTimer(context_);
    elapsed += timer_.Period();
    clock_.AdvanceSteady(std::chrono::milliseconds(timer_.Period()));
    set_clock(elapsed);
  }
  std::vector<std::string> dates;
  for (const auto& request : Site().Requests()) {
    const auto at = request.path.find("&date=");
    if (request.path.starts_with("/search.action") && at != std::string::npos) {
      dates.push_back(request.path.substr(at + 6, 8));
    }
  }
  EXPECT_EQ(dates, (std::vector<std::string>{"20130113", "20130112", "20130114"}));
  ASSERT_EQ(monitor_list_.RowCount(), 1);
  EXPECT_EQ(Cell(0, kColumnLowestFare), Gbk(expected->fare));
}

// The dates a round carries are those of the route it started with: a route edited to another
// date meanwhile is not searched on the old one's dates, and its new dates come next round.
TEST_F(MonitorTest, ASpreadRoundSearchesNoDateOfWhatAnEditedRouteWas) {
  StoreRoute("0111090002", kShanghaiBeijing);
  ASSERT_FALSE(
      WriteIniKeys(run_dir_ / "data.dat", Gbk("0111090002"), {{Gbk("日期浮动"), Gbk("1")}}));
  store_.LoadRoutes(run_dir_ / "data.dat", routes_);
  SiteRoute(kShanghaiBeijing, Settings(2));
  state_.Search.spread = true;
  state_.LastRefreshDate = TodayText(clock_.Now());
  std::vector<std::string> dates;
  for (std::int64_t elapsed = 0; elapsed < 600000;) {
    OnRefreshTimer(context_);
    for (const auto& request : Site().Requests()) {
      const auto at = request.path.find("&date=");
      if (request.path.starts_with("/search.action") && at != std::string::npos) {
        dates.push_back(request.path.substr(at + 6, 8));
      }
    }
    Site().ClearRequests();
    // The editor saves the route with another date after its first date was searched.
    if (dates.size() == 1 && Cell(0, kColumnDate) == Gbk("2013-01-20")) {
      testing::EditListed(routes_, 0,
                          [](vellora::Route& route) { route.date = Gbk("2013-02-20"); });
    }
    if (elapsed < 300000) {
      EXPECT_EQ(Cell(0, kColumnLowestFare), Text()) << elapsed;
    }
    elapsed += timer_.Period();
    clock_.AdvanceSteady(std::chrono::milliseconds(timer_.Period()));
  }
  EXPECT_EQ(dates, (std::vector<std::string>{"20130120", "20130220", "20130219", "20130221"}));
  EXPECT_NE(Cell(0, kColumnLowestFare), Text());
}

// A hand-written data.dat may repeat a section: each row still has its own moment.
TEST_F(MonitorTest, SpreadSearchingGivesRowsOfTheSameIdAMomentEach) {
  SiteRoute(kBeijingShanghai, Settings(2));
  SiteRoute(kShanghaiBeijing, Settings(2));
  AddRow(kBeijingShanghai, "0111090503");
  AddRow(kShanghaiBeijing, "0111090503");
  state_.Search.spread = true;
  state_.LastRefreshDate = TodayText(clock_.Now());
  // One interval of ticks.
  for (std::int64_t elapsed = 0; elapsed < 300000;) {
    OnRefreshTimer(context_);
    elapsed += timer_.Period();
    clock_.AdvanceSteady(std::chrono::milliseconds(timer_.Period()));
  }
  EXPECT_EQ(SearchedRoutes({kBeijingShanghai, kShanghaiBeijing}),
            (std::vector<std::string>{"北京-上海 2013-01-20", "上海-北京 2013-01-20"}));
}

// ---- Rows that vanish while the cycle waits.

struct VanishCase {
  const char* name;
  std::function<void(RouteList&)> reload;  // what the nested delete or edit leaves
  std::vector<std::string> searched;
  std::vector<std::string> marks;  // cell 7 of each row left
  int balloons;
  friend void PrintTo(const VanishCase& c, std::ostream* out) { *out << c.name; }
};

class VanishedRowsTest : public MonitorTest, public ::testing::WithParamInterface<VanishCase> {};

TEST_P(VanishedRowsTest, NeverActsOnARowThatIsGone) {
  const VanishCase& c = GetParam();
  SiteRoute(kBeijingShanghai, Settings(3, SiteMode::kSlow));
  SiteRoute(kQingdaoChengdu, Settings(3));
  SiteRoute(kShanghaiBeijing, Settings(3));
  Trip quiet = kQingdaoChengdu;
  quiet.mode = "无";
  AddRow(kBeijingShanghai, "01");
  AddRow(quiet, "02");
  AddRow(kShanghaiBeijing, "03");
  DuringSearchOf(kBeijingShanghai, [&] { c.reload(routes_); });

  RunMonitorCycle(context_);

  ASSERT_TRUE(nested_ran_);
  EXPECT_EQ(SearchedRoutes({kBeijingShanghai, kQingdaoChengdu, kShanghaiBeijing}), c.searched);
  EXPECT_EQ(RequestCount(), static_cast<int>(c.searched.size())) << "one page per route";
  std::vector<std::string> marks;
  for (int row = 0; row < monitor_list_.RowCount(); ++row) {
    marks.push_back(Cell(row, kColumnBelowTarget).ToUtf8());
  }
  EXPECT_EQ(marks, c.marks);
  EXPECT_EQ(static_cast<int>(tray_.Balloons().size()), c.balloons);
  EXPECT_EQ(status_.GetText(), Gbk("状态:搜索航线完毕"));
  EXPECT_EQ(state_.MonitorBusy, 0);
}

// Rebuilds the list with the rows of `keep` (0-based indexes of the three rows at the start).
std::function<void(RouteList&)> KeepRows(const std::vector<int>& keep) {
  return [keep](RouteList& list) {
    std::vector<vellora::Route> routes;
    for (int row : keep) routes.push_back(*list.At(row));
    testing::Relist(list, std::move(routes));
  };
}

INSTANTIATE_TEST_SUITE_P(
    Vanish, VanishedRowsTest,
    ::testing::Values(VanishCase{"all_deleted", KeepRows({}), {"北京-上海 2013-01-20"}, {}, 0},
                      // Row 0 now shows the second route and row 1 the third; the third is searched
                      // as row 1 and the end is reached before row 2.
                      VanishCase{"first_deleted",
                                 KeepRows({1, 2}),
                                 {"北京-上海 2013-01-20", "上海-北京 2013-01-20"},
                                 {"", "Y"},
                                 1},
                      VanishCase{
                          "first_edited",
                          [](RouteList& list) {
                            testing::EditListed(list, 0, [](vellora::Route& route) {
                              route.target_price = Gbk("1");
                            });
                          },
                          {"北京-上海 2013-01-20", "青岛-成都 2013-01-11", "上海-北京 2013-01-20"},
                          {"", "Y", "Y"},
                          1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellora
