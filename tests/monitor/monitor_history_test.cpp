// The cycle and the manual refresh record every search in the history file; a file that cannot be
// used leaves searches, marks and alerts as they are and is reported once; alerts can be kept to
// news.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "history/history_texts.h"
#include "monitor/monitor.h"
#include "monitor_fixture.h"
#include "notify/alert_settings.h"
#include "platform/hosts.h"
#include "platform/ini.h"
#include "routes/route_options.h"
#include "search/exchange.h"
#include "support/disk_fault.h"
#include "support/history_locker.h"
#include "support/http_server.h"
#include "support/sample_site_fixture.h"
#include "support/temp_dir.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

using sample_site::RouteSettings;
using sample_site::SiteMode;

using testing::Monitor;
using testing::Settings;
using testing::U;

// One answer the site can give, with what each history row for it must hold: the outcome, the
// flight count and whether a lowest fare was stored.
struct OutcomeCase {
  const char* name;
  RouteSettings site;
  SearchOutcome outcome;
  int flights;
  bool has_fare;
  friend void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }
};

class HistoryOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {
 protected:
  void SetUp() override { testing::Site().ResetRoutes(); }
  testing::TempDir dir_;
};

// Searches the same route once through the cycle and once through a double-click, so exactly two
// rows must appear in that order, each stamped with the clock at its own search.
TEST_P(HistoryOutcomeTest, CycleAndManualRefreshEachRecordOneRow) {
  const OutcomeCase& c = GetParam();
  testing::Site().SetRoute("北京", "上海", "", c.site);
  Monitor monitor(dir_.Path());
  ASSERT_TRUE(monitor.history.Open(dir_ / "history.db", monitor.clock.Now()));
  monitor.AddRoute("0111090503");

  // The cycle searches at the fixture clock's 09:05:03; moving the clock three minutes before the
  // manual refresh tells the two rows apart by searched_at.
  RunMonitorCycle(monitor.context);
  monitor.clock.Set({2013, 1, 11, 9, 8, 3});
  monitor.monitor_list.SelectRow(0);
  RefreshRoute(monitor.context, monitor.monitor_list.SelectedRow());

  const auto rows =
      monitor.history.RouteHistory({U("0111090503"), U("北京"), U("上海"), U("2013-01-20")});
  ASSERT_EQ(rows.size(), 2U);
  for (const SearchRecord& row : rows) {
    EXPECT_EQ(row.departure, U("北京"));
    EXPECT_EQ(row.arrival, U("上海"));
    EXPECT_EQ(row.departure_date, U("2013-01-20"));
    EXPECT_EQ(row.outcome, c.outcome);
    EXPECT_EQ(row.flight_count, c.flights);
    EXPECT_EQ(row.lowest_fare.has_value(), c.has_fare);
  }
  EXPECT_EQ(rows[0].searched_at, (LocalDateTime{2013, 1, 11, 9, 5, 3}));
  EXPECT_EQ(rows[1].searched_at, (LocalDateTime{2013, 1, 11, 9, 8, 3}));
  // The stored fare is the number between ￥ and ( in the list's cell, so history and list agree;
  // for ￥560(5.6折) that is 560.
  if (c.has_fare) {
    const Text cell = monitor.monitor_list.Cell(0, kColumnLowestFare);
    EXPECT_EQ(rows[0].lowest_fare, TextToNumber(TextBetween(cell, U("￥"), U("("))));
  }
  // The route_recorded hook fires once per row written, with the route id, and a working store
  // puts no history line on the status bar.
  EXPECT_EQ(monitor.recorded, (std::vector<Text>{U("0111090503"), U("0111090503")}));
  EXPECT_EQ(monitor.SaidAboutHistory(), 0);
}

// Settings(7) lists more flights than fit on one page; zero flights is an answer with nothing
// found; an empty body and a closed connection both record kFailed with no fare.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, HistoryOutcomeTest,
    ::testing::Values(
        OutcomeCase{"two_pages_of_fares", Settings(7), SearchOutcome::kFaresFound, 7, true},
        OutcomeCase{"no_flights", Settings(0), SearchOutcome::kNothingFound, 0, false},
        OutcomeCase{"empty_answer", Settings(3, SiteMode::kEmpty), SearchOutcome::kFailed, 0,
                    false},
        OutcomeCase{"connection_closed", Settings(3, SiteMode::kFailing), SearchOutcome::kFailed, 0,
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// With no store in the context, a cycle writes no row, fires no hook and creates no history.db in
// the run directory.
TEST(MonitorHistoryTest, NoStoreRecordsNothingAndSaysNothing) {
  testing::Site().ResetRoutes();
  testing::TempDir dir;
  Monitor monitor(dir.Path());
  monitor.context.history = nullptr;
  monitor.AddRoute("0111090503");
  RunMonitorCycle(monitor.context);
  EXPECT_TRUE(monitor.recorded.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "history.db"));
}

// ---- A history file that cannot be used.

using Locker = testing::HistoryLocker;

// How a case damages the history file, and whether the store stays on afterwards; a returned
// locker keeps its lock for as long as the test holds it.
struct BrokenCase {
  const char* name;
  // Breaks the file before the store opens it, or after (none: the open fails); may hold a lock.
  std::function<std::unique_ptr<Locker>(const std::filesystem::path& file)> before_open;
  std::function<std::unique_ptr<Locker>(const std::filesystem::path& file)> after_open;
  bool stays_on;  // a busy file is no fault: its rows wait, and nothing is said
  friend void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }
};

// Fills the file with 8192 copies of one byte, which lack the SQLite header, so the open fails and
// the case expects the damaged-file status.
std::unique_ptr<Locker> Corrupt(const std::filesystem::path& file) {
  testing::WriteBytes(file, std::string(8192, '\x5A'));
  return nullptr;
}
// The lock lasts until the returned locker is destroyed.
std::unique_ptr<Locker> Lock(const std::filesystem::path& file) {
  return std::make_unique<Locker>(file);
}
std::unique_ptr<Locker> Nothing(const std::filesystem::path&) { return nullptr; }

class BrokenHistoryTest : public ::testing::TestWithParam<BrokenCase> {
 protected:
  void SetUp() override { testing::Site().ResetRoutes(); }
  testing::TempDir dir_;
};

// Two cycles run under each fault. Searching, the Y mark, one balloon per cycle and the done
// status never depend on the history. A lock keeps the store on: the open succeeds, and both rows
// wait silently, counted by BusyRows. A damaged file turns the store off, and the paused status is
// said once although two cycles ran.
TEST_P(BrokenHistoryTest, SearchesMarksAndAlertsGoOnAndAFaultIsSaidOnce) {
  testing::Site().SetRoute("北京", "上海", "", Settings(3));
  Monitor monitor(dir_.Path());
  monitor.AddRoute("0111090503");
  const std::filesystem::path file = dir_ / "history.db";
  // before and after live to the end of the test, so a lock taken here is held across both cycles.
  std::unique_ptr<Locker> before = GetParam().before_open(file);
  const bool opened = monitor.history.Open(file, monitor.clock.Now());
  std::unique_ptr<Locker> after = GetParam().after_open ? GetParam().after_open(file) : nullptr;

  RunMonitorCycle(monitor.context);
  RunMonitorCycle(monitor.context);

  // No row lands in any case, so the record hook never fires.
  EXPECT_TRUE(monitor.recorded.empty());
  EXPECT_EQ(monitor.monitor_list.Cell(0, kColumnBelowTarget), U("Y"));
  EXPECT_EQ(monitor.tray.Balloons().size(), 2U);
  EXPECT_EQ(monitor.Said(U("状态:搜索航线完毕")), 2);
  EXPECT_EQ(opened, GetParam().stays_on);
  EXPECT_EQ(monitor.history.IsOn(), GetParam().stays_on);
  if (GetParam().stays_on) {
    EXPECT_EQ(monitor.history.BusyRows(), 2);
    EXPECT_EQ(monitor.SaidAboutHistory(), 0);
  } else {
    EXPECT_EQ(monitor.Said(HistoryPausedStatus(HistoryFault::kDamaged)), 1);
    EXPECT_EQ(monitor.SaidAboutHistory(), 1);
  }
  // What the cycles noticed has been taken and reported, so no notice is left pending.
  EXPECT_EQ(monitor.history.TakeNotice(), HistoryNotice::kNone);
}

// locked_before_start takes the lock before Open, which still succeeds; locked_while_running takes
// it right after a clean open.
INSTANTIATE_TEST_SUITE_P(Files, BrokenHistoryTest,
                         ::testing::Values(BrokenCase{"corrupt", Corrupt, nullptr, false},
                                           BrokenCase{"locked_before_start", Lock, nullptr, true},
                                           BrokenCase{"locked_while_running", Nothing, Lock, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first cycle meets the lock, so its row waits; the second cycle, after the lock's scope has
// ended, writes both rows. BusyRows is then 1: it counts rows that met a lock, including one that
// has since landed.
TEST(MonitorHistoryTest, ARowMetByALockLandsWithTheNextSearchAfterIt) {
  testing::Site().ResetRoutes();
  testing::Site().SetRoute("北京", "上海", "", Settings(3));
  testing::TempDir dir;
  Monitor monitor(dir.Path());
  monitor.AddRoute("0111090503");
  ASSERT_TRUE(monitor.history.Open(dir / "history.db", monitor.clock.Now()));
  {
    const Locker lock(dir / "history.db");
    RunMonitorCycle(monitor.context);
  }
  EXPECT_EQ(monitor.Rows("0111090503"), 0U);
  monitor.clock.Set({2013, 1, 11, 9, 8, 3});
  RunMonitorCycle(monitor.context);
  EXPECT_EQ(monitor.Rows("0111090503"), 2U);
  EXPECT_EQ(monitor.history.BusyRows(), 1);
  EXPECT_EQ(monitor.SaidAboutHistory(), 0);
}

// A directory at the file's path makes Open fail. Two cycles run with the store off; then the
// directory is removed and the next cycle reopens the file, so only the two searches after that
// are stored. The status line says paused once and resumed once, in that order.
TEST(MonitorHistoryTest, AHistoryTurnedOffComesBackAtTheNextCycleOnceTheFaultIsGone) {
  testing::Site().ResetRoutes();
  testing::Site().SetRoute("北京", "上海", "", Settings(3));
  testing::TempDir dir;
  Monitor monitor(dir.Path());
  monitor.AddRoute("0111090503");
  const std::filesystem::path file = dir / "history.db";
  std::filesystem::create_directory(file);
  EXPECT_FALSE(monitor.history.Open(file, monitor.clock.Now()));
  RunMonitorCycle(monitor.context);
  RunMonitorCycle(monitor.context);
  std::filesystem::remove(file);
  RunMonitorCycle(monitor.context);
  RunMonitorCycle(monitor.context);

  EXPECT_TRUE(monitor.history.IsOn());
  EXPECT_EQ(monitor.Rows("0111090503"), 2U) << "the searches since it came back";
  EXPECT_EQ(monitor.recorded.size(), 2U);
  const auto said = monitor.status.History();
  const auto paused =
      std::find(said.begin(), said.end(), HistoryPausedStatus(HistoryFault::kCannotOpen));
  const auto resumed = std::find(said.begin(), said.end(), HistoryResumedStatus());
  EXPECT_EQ(monitor.SaidAboutHistory(), 2);
  EXPECT_LT(paused, resumed);
  EXPECT_NE(resumed, said.end());
}

// A read-only file and a failing disk, with the directory's faults of the disk tests.
TEST(MonitorHistoryDiskTest, ReadOnlyFileAndFailingDiskLeaveTheCycleWorking) {
  // Runs the body once per disk fault, each in its own directory, where the fault acts between Arm
  // and Lift.
  testing::ForEachDiskFault([](testing::DiskFault& fault) {
    testing::Site().ResetRoutes();
    testing::Site().SetRoute("北京", "上海", "", Settings(3));
    Monitor monitor(fault.Dir());
    monitor.AddRoute("0111090503");
    const std::filesystem::path file = fault / "history.db";
    {
      // Creates a valid history file and closes it at the end of the scope, so the faulted open
      // meets an existing file.
      HistoryStore earlier;
      ASSERT_TRUE(earlier.Open(file, monitor.clock.Now()));
    }
    // A permission fault stands for a read-only file: with mode 0444 the store's open must fail,
    // as checked below.
    const bool read_only_file =
        fault.Expected() == std::make_error_code(std::errc::permission_denied);
    if (read_only_file) ::chmod(file.c_str(), 0444);
    fault.Arm();
    const bool opened = monitor.history.Open(file, monitor.clock.Now());
    // A whole cycle's rows fit in what SQLite already holds; dropping them all, as thinning
    // does once they are past the age limit, goes to the disk.
    for (int cycle = 0; cycle < 3; ++cycle) RunMonitorCycle(monitor.context);
    // Thinning from a day past the age limit drops every row, which forces a write to the disk
    // while the fault is still armed.
    if (monitor.history.IsOn()) {
      monitor.history.Thin(AddDays(monitor.clock.Now(), kHistoryMaxAgeDays + 1));
    }
    fault.Lift();

    if (read_only_file) {
      EXPECT_FALSE(opened);
    }
    // All three cycles still mark, alert and report done; at most one status line concerns the
    // history, since a fault is said once and a fault the store never met says nothing.
    EXPECT_EQ(monitor.monitor_list.Cell(0, kColumnBelowTarget), U("Y"));
    EXPECT_EQ(monitor.tray.Balloons().size(), 3U);
    EXPECT_EQ(monitor.Said(U("状态:搜索航线完毕")), 3);
    EXPECT_LE(monitor.SaidAboutHistory(), 1);
  });
}

// ---- Alerts only on news.

struct NewsCase {
  const char* name;
  const char* first_fare;  // the first cycle's fare, which sets the previous mark and alert
  const char* second_fare;
  const char* target;
  bool only_on_news;
  int second_alerts;
  friend void PrintTo(const NewsCase& c, std::ostream* out) { *out << c.name; }
};

// A results page of one flight leaving at 07:00, carrying the given text as its lowest fare.
std::string OneFlightPage(const std::string& fare) {
  return "<html><body>搜索到 1 个航班<br/>[首页][上页] 1/1 <a href=\"#\">下页</a><br/>"
         "当前按价格排序<br/>1.&#19996;&#33322;MU5138<br/>起飞:07:00&nbsp;T3<br/>"
         "到达:09:15&nbsp;T2<br/>最低价:" +
         fare + "<br/><a href=\"#\">报价(查看) </a><br/>返回首页</body></html>";
}

// Fares that are no fare: the exchange failed, the page came empty, the site lists no flight.
constexpr const char* kServerError = "500";
// The handler checks these texts, and kServerError, before treating a text as a fare: an empty
// text serves an empty body, and "0" serves the site's zero-flight page, so none of them can be
// used as fare text.
constexpr const char* kEmptyPage = "";
constexpr const char* kNoFlights = "0";

// A site of one flight whose fare the test sets, for every date or for one.
class OneFlightSite : public ::testing::Test {
 protected:
  // The handler runs on the server's threads, hence the mutex; a fare set for the request's date
  // wins over the default one.
  void SetUp() override {
    server_.Routes().Get(
        "/search.action", [this](const httplib::Request& req, httplib::Response& res) {
          const std::lock_guard lock(mutex_);
          const auto dated = fares_on_.find(req.get_param_value("date"));
          const std::string& fare = dated == fares_on_.end() ? fare_ : dated->second;
          if (fare == kServerError) {
            res.status = 500;
          } else if (fare == kNoFlights) {
            res.set_content("<html><body>搜索到 0 个航班<br/>返回首页</body></html>",
                            "text/html; charset=utf-8");
          } else {
            res.set_content(fare.empty() ? std::string() : OneFlightPage(fare),
                            "text/html; charset=utf-8");
          }
        });
    server_.Start();
    ASSERT_TRUE(WaitForHttpWorkers(std::chrono::seconds(10)));
    // Points the monitor's searches at this server; TearDown points them back at the sample site
    // so later tests search there.
    setenv("VELLORA_SEARCH_HOST", ("127.0.0.1:" + std::to_string(server_.Port())).c_str(), 1);
  }
  void TearDown() override {
    WaitForHttpWorkers(std::chrono::seconds(10));
    setenv("VELLORA_SEARCH_HOST", testing::Site().HostPort().c_str(), 1);
  }
  void SetFare(const std::string& fare) {
    const std::lock_guard lock(mutex_);
    fare_ = fare;
  }
  // The fare on one date, as the search asks for it: 20130121.
  void SetFareOn(const std::string& date, const std::string& fare) {
    const std::lock_guard lock(mutex_);
    fares_on_[date] = fare;
  }

  testing::TempDir dir_;
  std::mutex mutex_;
  // Empty until SetFare, so a search before then gets an empty page.
  std::string fare_;
  std::map<std::string, std::string> fares_on_;
  // Last, so it stops serving before what its handler reads goes.
  testing::HttpServer server_;
};

class AlertNewsTest : public OneFlightSite, public ::testing::WithParamInterface<NewsCase> {};

// The first cycle's fare sets the mark and the alert memory the second is judged against. With the
// history off, only that memory links the two cycles, and the list cell shows the second fare
// whatever the alert decision.
TEST_P(AlertNewsTest, SecondCycleAlertsOnlyWhenItShould) {
  const NewsCase& c = GetParam();
  Monitor monitor(dir_.Path());
  monitor.context.history = nullptr;
  monitor.state.AlertOnlyOnNews = c.only_on_news;
  monitor.AddRoute("0111090503", c.target);
  SetFare(c.first_fare);
  RunMonitorCycle(monitor.context);
  // Counts the first cycle's balloons so that only the second cycle's are compared.
  const std::size_t first_alerts = monitor.tray.Balloons().size();
  SetFare(c.second_fare);
  RunMonitorCycle(monitor.context);
  EXPECT_EQ(static_cast<int>(monitor.tray.Balloons().size() - first_alerts), c.second_alerts);
  // The list shows the same whichever way alerts go.
  EXPECT_EQ(monitor.monitor_list.Cell(0, kColumnLowestFare), U(c.second_fare));
}

// With the setting off, every fare under 600 alerts again. With it on, a repeat or a higher fare
// still under 600 is quiet. A lower fare alerts, even half a yuan lower, as does one after a fare
// with no number or after a fare above the target. A rise above 600 is quiet, being no bargain.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlertNewsTest,
    ::testing::Values(
        NewsCase{"off_same_fare_alerts_again", "￥560(5.6折)", "￥560(5.6折)", "600", false, 1},
        NewsCase{"off_higher_fare_alerts_again", "￥560(5.6折)", "￥590(5.9折)", "600", false, 1},
        NewsCase{"on_same_fare_is_quiet", "￥560(5.6折)", "￥560(5.6折)", "600", true, 0},
        NewsCase{"on_higher_fare_still_y_is_quiet", "￥560(5.6折)", "￥590(5.9折)", "600", true, 0},
        NewsCase{"on_lower_fare_alerts", "￥560(5.6折)", "￥550(5.5折)", "600", true, 1},
        NewsCase{"on_half_yuan_lower_alerts", "￥560(5.6折)", "￥559.5(5.6折)", "600", true, 1},
        NewsCase{"on_after_a_fare_without_a_number_alerts", "￥特价(全价)", "￥560(5.6折)", "600",
                 true, 1},
        NewsCase{"on_was_above_target_alerts", "￥650(6.5折)", "￥590(5.9折)", "600", true, 1},
        NewsCase{"on_rises_above_target_is_quiet", "￥560(5.6折)", "￥650(6.5折)", "600", true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Alerts that go to the channels.

// What the monitor hands to the channels and withdraws, kept; what it hands over is delivered at
// once unless the channels are down.
class RecordingChannels final : public AlertChannels {
 public:
  // Keeps every alert handed to Send and every withdrawn route; while down, a sent alert is not
  // delivered. TakeDelivered hands over and empties the delivered list.
  bool HasAddresses() const override { return has_addresses; }
  bool EveryAlert() const override { return every_alert; }
  void Send(const std::string& route, double fare, const ChannelAlert& alert) override {
    sent.push_back(alert);
    if (!down) delivered.push_back({route, fare});
  }
  void Withdraw(const std::string& route) override { withdrawn.push_back(route); }
  std::vector<DeliveredAlert> TakeDelivered() override { return std::exchange(delivered, {}); }

  bool has_addresses = true;
  bool every_alert = false;
  bool down = false;
  std::vector<ChannelAlert> sent;
  std::vector<DeliveredAlert> delivered;
  std::vector<std::string> withdrawn;
};

// One alert setup, run against a fixed sequence of six fares at target 600.
struct ChannelCase {
  const char* name;
  const char* mode;  // the route's alert mode
  bool only_on_news;
  bool every_alert;
  bool addresses;
  // One character per search of the run N, Y, Y at the same fare, Y lower, N, Y: whether an
  // alert was shown, and whether one went to the channels.
  const char* shown;
  const char* delivered;
  friend void PrintTo(const ChannelCase& c, std::ostream* out) { *out << c.name; }
};

// Searches the route once per fare, in turn; one character per search says whether an alert
// was shown (a balloon or the sound), one whether one went to the channels.
class AlertRunSite : public OneFlightSite {
 protected:
  struct Marks {
    std::string shown;
    std::string delivered;
  };
  // Runs one cycle per fare and compares balloon and sound counts, and the channels' sent count,
  // before and after each cycle. The sound is set to not playing after each cycle, so each search
  // starts with none running.
  Marks SearchEach(Monitor& monitor, const RecordingChannels& channels,
                   const std::vector<const char*>& fares) {
    Marks marks;
    for (const char* fare : fares) {
      const std::size_t alerts = monitor.tray.Balloons().size() + monitor.sound.Plays().size();
      const std::size_t sent = channels.sent.size();
      SetFare(fare);
      RunMonitorCycle(monitor.context);
      monitor.sound.SetPlaying(false);
      marks.shown +=
          monitor.tray.Balloons().size() + monitor.sound.Plays().size() > alerts ? '1' : '0';
      marks.delivered += channels.sent.size() > sent ? '1' : '0';
    }
    return marks;
  }
};

class ChannelNewsTest : public AlertRunSite, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ChannelNewsTest, ARunOfSearchesShowsAndDeliversWhatItShould) {
  const ChannelCase& c = GetParam();
  Monitor monitor(dir_.Path());
  testing::WriteBytes(dir_ / "ts.mp3", "ID3");
  monitor.context.history = nullptr;
  RecordingChannels channels;
  channels.has_addresses = c.addresses;
  channels.every_alert = c.every_alert;
  monitor.context.channels = &channels;
  monitor.state.AlertOnlyOnNews = c.only_on_news;
  monitor.AddRoute("0111090503", "600");
  testing::EditListed(monitor.routes, 0, [&](Route& route) { route.alert_mode = U(c.mode); });
  // The six fares give N, Y, the same Y, a lower Y, N, Y: news falls on the second, fourth and
  // sixth searches.
  const Marks marks = SearchEach(monitor, channels,
                                 {"￥650(6.5折)", "￥560(5.6折)", "￥560(5.6折)", "￥550(5.5折)",
                                  "￥650(6.5折)", "￥560(5.6折)"});
  EXPECT_EQ(marks.shown, c.shown);
  EXPECT_EQ(marks.delivered, c.delivered);
}

// Without addresses nothing is delivered; with them the channels get news (010101) whatever the
// balloon does, unless every_alert also sends each alert that was shown. The sound mode delivers
// like the balloon, and 无 shows and sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelNewsTest,
    ::testing::Values(
        ChannelCase{"no_address_alerts_as_before", "气泡", false, false, false, "011101", "000000"},
        ChannelCase{"no_address_news_only", "气泡", true, false, false, "010101", "000000"},
        ChannelCase{"channels_get_news_whatever_the_balloon_does", "气泡", false, false, true,
                    "011101", "010101"},
        ChannelCase{"channels_news_with_balloon_news", "气泡", true, false, true, "010101",
                    "010101"},
        ChannelCase{"every_alert_sends_every_balloon", "气泡", false, true, true, "011101",
                    "011101"},
        ChannelCase{"every_alert_still_only_what_was_shown", "气泡", true, true, true, "010101",
                    "010101"},
        ChannelCase{"sound_alerts_go_too", "音乐", false, false, true, "011101", "010101"},
        ChannelCase{"a_mode_without_alert_sends_nothing", "无", false, true, true, "000000",
                    "000000"}),
    [](const auto& info) { return std::string(info.param.name); });

// The channel message takes the balloon's title and its text with CRLF turned into LF, then a
// booking link with the route's cities and date percent-encoded.
TEST_F(OneFlightSite, TheChannelsGetTheBalloonsLinesAndTheBookingPage) {
  Monitor monitor(dir_.Path());
  monitor.context.history = nullptr;
  RecordingChannels channels;
  monitor.context.channels = &channels;
  monitor.AddRoute("0111090503", "600");
  SetFare("￥560(5.6折)");
  RunMonitorCycle(monitor.context);
  ASSERT_EQ(channels.sent.size(), 1U);
  ASSERT_EQ(monitor.tray.Balloons().size(), 1U);
  EXPECT_EQ(channels.sent[0].title, U("发现特价机票"));
  const std::string balloon = monitor.tray.Balloons()[0].text.ToUtf8();
  std::string lines = balloon;
  // Each replace shortens the text by one; searching again from the new "\n" moves on, since a
  // lone "\n" never matches "\r\n".
  for (std::size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at)) {
    lines.replace(at, 2, "\n");
  }
  EXPECT_EQ(channels.sent[0].body.ToUtf8(),
            lines + "\nhttp://" + BookingHost().ToUtf8() +
                "/site/oneway_list.htm?searchDepartureAirport=%E5%8C%97%E4%BA%AC"
                "&searchArrivalAirport=%E4%B8%8A%E6%B5%B7&searchDepartureTime=2013%2D01%2D20"
                "&searchArrivalTime=2010-11-04&nextNDays=0&startSearch=true&from=fi_ont_search");
}

// A bargain ends only when the site answers with a fare above the target (or the route is
// edited): a search that found nothing says nothing about the fare.
struct BargainCase {
  const char* name;
  std::vector<const char*> fares;  // one search each, at target 600
  const char* shown;               // one character per search, as in ChannelCase
  const char* delivered;
  friend void PrintTo(const BargainCase& c, std::ostream* out) { *out << c.name; }
};

class BargainTest : public AlertRunSite, public ::testing::WithParamInterface<BargainCase> {};

// Each fare is searched on its own; with news-only alerts at target 600, a result of 100 means the
// third search was quiet and 101 that it alerted again.
TEST_P(BargainTest, OnlyAFareAboveTheTargetEndsIt) {
  const BargainCase& c = GetParam();
  Monitor monitor(dir_.Path());
  monitor.context.history = nullptr;
  RecordingChannels channels;
  monitor.context.channels = &channels;
  monitor.state.AlertOnlyOnNews = true;
  monitor.AddRoute("0111090503", "600");
  std::string shown;
  std::string delivered;
  for (const char* fare : c.fares) {
    const Marks marks = SearchEach(monitor, channels, {fare});
    shown += marks.shown;
    delivered += marks.delivered;
    // Only a text starting with ￥ reaches the page as a fare; the failure texts must leave 未搜索到 in
    // the cell. ￥特价(全价) counts as answered here, so its cell is not checked.
    const bool answered = std::string(fare).starts_with("￥");
    if (!answered) {
      EXPECT_EQ(monitor.monitor_list.Cell(0, kColumnLowestFare), U("未搜索到")) << fare;
    }
  }
  EXPECT_EQ(shown, c.shown);
  EXPECT_EQ(delivered, c.delivered);
}

// A failure between two equal fares keeps the bargain, so the third search is quiet (100); only a
// fare above 600 ends it, which makes the same 560 news again (101). A lower fare after a failure
// is news in its own right.
INSTANTIATE_TEST_SUITE_P(
    Cases, BargainTest,
    ::testing::Values(BargainCase{"a_failed_exchange_keeps_it",
                                  {"￥560(5.6折)", kServerError, "￥560(5.6折)"},
                                  "100",
                                  "100"},
                      BargainCase{"an_empty_page_keeps_it",
                                  {"￥560(5.6折)", kEmptyPage, "￥560(5.6折)"},
                                  "100",
                                  "100"},
                      BargainCase{"no_flight_listed_keeps_it",
                                  {"￥560(5.6折)", kNoFlights, "￥560(5.6折)"},
                                  "100",
                                  "100"},
                      BargainCase{"a_fare_without_a_number_keeps_it",
                                  {"￥560(5.6折)", "￥特价(全价)", "￥560(5.6折)"},
                                  "100",
                                  "100"},
                      BargainCase{"a_fare_above_the_target_ends_it",
                                  {"￥560(5.6折)", "￥650(6.5折)", "￥560(5.6折)"},
                                  "101",
                                  "101"},
                      BargainCase{"a_lower_fare_after_a_failure_is_news",
                                  {"￥560(5.6折)", kEmptyPage, "￥550(5.5折)"},
                                  "101",
                                  "101"}),
    [](const auto& info) { return std::string(info.param.name); });

// The alert memory is kept per route id, cities and date: editing the destination or the date
// makes the same fare news again, while editing the target does not.
TEST_F(OneFlightSite, ARouteEditedToOtherCitiesOrDateHasAMemoryOfItsOwn) {
  Monitor monitor(dir_.Path());
  monitor.context.history = nullptr;
  RecordingChannels channels;
  monitor.context.channels = &channels;
  monitor.state.AlertOnlyOnNews = true;
  monitor.AddRoute("0111090503", "600");
  SetFare("￥560(5.6折)");
  // Returns the running totals of balloons and channel sends after one more cycle.
  const auto alerts = [&] {
    RunMonitorCycle(monitor.context);
    return std::to_string(monitor.tray.Balloons().size()) + "/" +
           std::to_string(channels.sent.size());
  };
  EXPECT_EQ(alerts(), "1/1");
  EXPECT_EQ(alerts(), "1/1") << "the same bargain again";
  testing::EditListed(monitor.routes, 0, [&](Route& route) { route.to_city = U("广州"); });
  EXPECT_EQ(alerts(), "2/2") << "other cities, the same id";
  EXPECT_EQ(alerts(), "2/2");
  testing::EditListed(monitor.routes, 0, [&](Route& route) { route.date = U("2013-01-25"); });
  EXPECT_EQ(alerts(), "3/3") << "another date";
  // The target and the alert mode are no part of what the bargain is about.
  testing::EditListed(monitor.routes, 0, [&](Route& route) { route.target_price = U("700"); });
  EXPECT_EQ(alerts(), "3/3");
}

// A fare counts as sent only once a channel took it: while the channels are down each bargain
// is handed over again (the deliveries keep one waiting alert per route), and once a channel
// took one the same fare is quiet. Only a fare above the target, or an edit, withdraws it.
TEST_F(OneFlightSite, AFareCountsAsSentOnlyOnceAChannelTookIt) {
  Monitor monitor(dir_.Path());
  monitor.context.history = nullptr;
  RecordingChannels channels;
  channels.down = true;
  monitor.context.channels = &channels;
  monitor.AddRoute("0111090503", "600");
  // The route's key as Withdraw receives it: id, from city, to city and date, joined by NUL bytes.
  const std::string key = std::string("0111090503") + '\0' + U("北京").Bytes() + '\0' +
                          U("上海").Bytes() + '\0' + "2013-01-20";
  std::string handed;
  std::string withdrawn;
  const auto search = [&](const char* fare) {
    const std::size_t sent = channels.sent.size();
    const std::size_t ended = channels.withdrawn.size();
    SetFare(fare);
    RunMonitorCycle(monitor.context);
    handed += channels.sent.size() > sent ? '1' : '0';
    withdrawn += channels.withdrawn.size() > ended ? 'w' : '-';
  };
  // While the channels are down, each 560 is handed over again; the empty page sends nothing and
  // keeps the bargain. Once they are up, the 560 is handed over and taken, so the repeat is quiet,
  // and the 650 above target withdraws the key.
  search("￥560(5.6折)");
  search("￥560(5.6折)");
  search(kEmptyPage);  // no answer: the bargain goes on
  channels.down = false;
  search("￥560(5.6折)");
  search("￥560(5.6折)");
  search("￥650(6.5折)");
  EXPECT_EQ(handed, "110100");
  EXPECT_EQ(withdrawn, "-----w");
  EXPECT_EQ(channels.withdrawn.back(), key);

  // A bargain waiting for a channel ends with an edit of the route's date.
  channels.down = true;
  // After the date edit the same fare is handed over again for the new date, and the old key,
  // still dated 2013-01-20, is withdrawn.
  search("￥560(5.6折)");
  testing::EditListed(monitor.routes, 0, [&](Route& route) { route.date = U("2013-01-25"); });
  search("￥560(5.6折)");
  EXPECT_EQ(handed.substr(6), "11");
  EXPECT_EQ(withdrawn.substr(6), "-w");
  EXPECT_EQ(channels.withdrawn.back(), key);
}

TEST_F(OneFlightSite, AFloatingRoutesChannelLinkCarriesTheFaresDate) {
  Monitor monitor(dir_.Path());
  monitor.context.history = nullptr;
  RecordingChannels channels;
  monitor.context.channels = &channels;
  monitor.AddRoute("0111090503", "600");
  // A false return from WriteIniKeys is the success asserted here. Floating the date by one day
  // makes the search also ask for 20130121. The default 650 is above target while that date has
  // 560, so the one alert is for the 21st, and both the body's date line and its link carry that
  // date.
  ASSERT_FALSE(WriteIniKeys(dir_ / "data.dat", U("0111090503"), {{KeyFloatDays(), U("1")}}));
  testing::TakeOptions(monitor.routes, dir_ / "data.dat", U("0111090503"));
  SetFare("￥650(6.5折)");
  SetFareOn("20130121", "￥560(5.6折)");
  RunMonitorCycle(monitor.context);
  ASSERT_EQ(channels.sent.size(), 1U);
  const std::string body = channels.sent[0].body.ToUtf8();
  EXPECT_NE(body.find("出发日期: 2013-01-21\n"), std::string::npos) << body;
  EXPECT_NE(body.find("&searchDepartureTime=2013%2D01%2D21&"), std::string::npos) << body;
}

// Filters typed by hand into data.dat: read as people write them, and a value that still does
// not read holds the route's verdict back (its fare is shown, never marked or alerted) rather
// than let in the flights it may have left out. The site lists one flight, 东航MU5138 at 07:00.
struct HandTypedCase {
  const char* name;
  const char* key;
  const char* value;
  bool alerts;
  const char* fare;  // the lowest fare cell afterwards
  const char* mark;  // the Y/N cell afterwards
};

TEST_F(OneFlightSite, HandTypedFiltersReadOrHoldTheVerdictBack) {
  const char* const kFare = "￥560(5.6折)";
  // Lists written with a full-width comma, 、, blanks or a trailing comma all read as CA and MU, so
  // the one flight is excluded and nothing is found. A one-digit hour still reads as a window:
  // 8:00 leaves the 07:00 flight out, while 7:00 lets it in. Lowercase carriers read too. Values
  // that do not read at all show the fare with no mark and no alert.
  const HandTypedCase cases[] = {
      {"full_width_comma", "排除航空公司", "CA，MU", false, "未搜索到", ""},
      {"enumeration_comma", "排除航空公司", "CA、MU", false, "未搜索到", ""},
      {"blanks", "排除航空公司", "CA MU", false, "未搜索到", ""},
      {"a_trailing_comma", "排除航空公司", "CA,MU,", false, "未搜索到", ""},
      {"one_digit_hour_leaves_the_flight_out", "起飞时段", "8:00-12:00", false, "未搜索到", ""},
      {"one_digit_hour_lets_the_flight_in", "起飞时段", "7:00-12:00", true, kFare, "Y"},
      {"only_these_carriers", "航空公司", "mu、CA", true, kFare, "Y"},
      {"unreadable_exclusion", "排除航空公司", "CA;MU", false, kFare, ""},
      {"unreadable_window", "起飞时段", "7点-12点", false, kFare, ""},
      {"unreadable_float_days", "日期浮动", "七", false, kFare, ""},
  };
  for (const HandTypedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Monitor monitor(dir_.Path());
    monitor.context.history = nullptr;
    RecordingChannels channels;
    channels.every_alert = true;
    monitor.context.channels = &channels;
    monitor.AddRoute("0111090503", "600");
    // Every case shares the directory, so the file is removed to leave only this case's key.
    std::filesystem::remove(dir_ / "data.dat");
    SetFare(kFare);
    // A bargain first, before the value is typed: its Y must not stay.
    RunMonitorCycle(monitor.context);
    ASSERT_EQ(monitor.tray.Balloons().size(), 1U);
    ASSERT_FALSE(WriteIniKeys(dir_ / "data.dat", U("0111090503"), {{U(c.key), U(c.value)}}));
    testing::TakeOptions(monitor.routes, dir_ / "data.dat", U("0111090503"));
    RunMonitorCycle(monitor.context);
    // The first balloon comes from the bargain found before the key was written; every_alert makes
    // the channel count follow the balloon count.
    EXPECT_EQ(monitor.tray.Balloons().size(), c.alerts ? 2U : 1U);
    EXPECT_EQ(channels.sent.size(), c.alerts ? 2U : 1U);
    EXPECT_EQ(monitor.monitor_list.Cell(0, kColumnLowestFare), U(c.fare));
    if (std::string(c.fare) == kFare) {
      EXPECT_EQ(monitor.monitor_list.Cell(0, kColumnBelowTarget), U(c.mark));
    }
    // Withheld means the fare was shown but neither marked nor alerted, which holds only for the
    // unreadable values.
    const bool withheld = !c.alerts && std::string(c.fare) == kFare;
    // The first pass checks the note the cycle left; the second clears the notes and checks that a
    // double-click's search writes one as well.
    for (const bool manual : {false, true}) {
      if (manual) {
        // The double-click's search names the key in the tooltip too.
        monitor.state.FareNotes.clear();
        monitor.monitor_list.SelectRow(0);
        RefreshRoute(monitor.context, monitor.monitor_list.SelectedRow());
      }
      const auto note = monitor.state.FareNotes.find("0111090503");
      ASSERT_EQ(note != monitor.state.FareNotes.end() && note->second.withheld, withheld)
          << (manual ? "manual" : "cycle");
      if (withheld) {
        EXPECT_NE(note->second.tip.ToUtf8().find(std::string(c.key) + "的值无法读取"),
                  std::string::npos)
            << note->second.tip;
      }
    }
  }
}

// Calls AlertsOnNews directly with a remembered state and a new fare.
struct MemoryCase {
  const char* name;
  AlertMemory previous;
  double fare;
  bool alerts;
  friend void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.name; }
};

class AlertsOnNewsTest : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(AlertsOnNewsTest, Decides) {
  EXPECT_EQ(AlertsOnNews(GetParam().previous, GetParam().fare), GetParam().alerts);
}

// An empty memory, one whose first flag is false, or one holding no fare alerts in these cases;
// otherwise only a fare strictly below the remembered one alerts, so 499.5 under 500 does, while
// 500 and 510 do not.
INSTANTIATE_TEST_SUITE_P(
    Memories, AlertsOnNewsTest,
    ::testing::Values(
        MemoryCase{"first_search", {}, 500, true},
        MemoryCase{"was_n_with_an_old_alert", {false, 400.0, std::nullopt}, 500, true},
        MemoryCase{"was_y_never_alerted", {true, std::nullopt, std::nullopt}, 500, true},
        MemoryCase{"was_y_same_fare", {true, 500.0, std::nullopt}, 500, false},
        MemoryCase{"was_y_lower_fare", {true, 500.0, std::nullopt}, 499.5, true},
        MemoryCase{"was_y_higher_fare", {true, 500.0, std::nullopt}, 510, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The setting is off when settings.dat is absent and is written as an [Alert] section with CRLF
// line ends. The file gets mode 0600, and writing false turns the setting off again.
TEST(AlertSettingTest, StoredInSettingsDatBesideTheRoutes) {
  testing::TempDir dir;
  EXPECT_FALSE(ReadAlertOnlyOnNews(dir.Path())) << "off without a file";
  ASSERT_FALSE(WriteAlertOnlyOnNews(dir.Path(), true));
  EXPECT_EQ(testing::ReadBytes(dir / "settings.dat"), "[Alert]\r\nonly_on_news=1\r\n");
  // Zero-initialised, so nothing stale is read if stat fails.
  struct stat st {};
  ASSERT_EQ(::stat((dir / "settings.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U) << "settings.dat may hold channel passwords";
  EXPECT_TRUE(ReadAlertOnlyOnNews(dir.Path()));
  ASSERT_FALSE(WriteAlertOnlyOnNews(dir.Path(), false));
  EXPECT_FALSE(ReadAlertOnlyOnNews(dir.Path()));
}

}  // namespace
}  // namespace vellora
