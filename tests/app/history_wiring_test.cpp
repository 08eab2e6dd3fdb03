// The main window's history pieces against the sample site: the chart from the route menu, the
// health of failing routes, the alert setting in the tray menu, a history file that cannot be used.
#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QLabel>
#include <QLineSeries>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTreeWidget>
#include <string>

#include "app/history_features.h"
#include "app/main_window.h"
#include "history/history_texts.h"
#include "main_window_fixture.h"
#include "platform/qt/qt_text.h"
#include "support/sample_site_fixture.h"

namespace vellora {
namespace {

// Wraps Text::FromUtf8 so route fields and expected texts in these tests can be written as UTF-8
// literals.
Text U(const char* utf8) { return Text::FromUtf8(utf8); }

// One monitored route in data.dat's section form, with CRLF line ends; tests append option keys to
// this string before seeding. The section name is the id that history records and the chart are
// matched on.
constexpr const char* kOneRoute =
    "[0110080000]\r\n出发城市=北京\r\n到达城市=上海\r\n出发日期=2013-01-20\r\n"
    "心理价位=99999\r\n提示方式=其他\r\n";

// Each test starts from the sample site's default routes and this single seeded route, so row 0 of
// the monitor list is always the route under test.
class HistoryWiringTest : public testing::MainWindowFixture {
 protected:
  void SetUp() override {
    // The sample site is shared, so routes a test changed (such as a date set to no flights) are
    // reset here; otherwise they would carry into later tests.
    testing::Site().ResetRoutes();
    // Seeds before Start so the window loads this route. Tests that need options seed again, and
    // that write replaces this file.
    Seed("data.dat", kOneRoute);
  }
  // Looks up a child of the window by its UTF-16 object name. The result is nullptr when no child
  // has that name.
  template <typename T>
  T* Find(const char16_t* name) {
    return window_->findChild<T*>(QString::fromUtf16(name));
  }
  // The single click selects row 0 and the double-click searches it at once against the sample
  // site. The expectations after each call read the results without waiting.
  void DoubleClickRow0() {
    auto* list = Find<QTreeWidget>(u"超级列表框_监控列表");
    const QPoint row = list->visualItemRect(list->topLevelItem(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
  }
  // 价格走势 from row 0's right-click menu.
  void OpenChartOfRow0() {
    auto* list = Find<QTreeWidget>(u"超级列表框_监控列表");
    // The menu's items act on the current row; with no current row the item does nothing, so row 0
    // is made current first.
    list->setCurrentItem(list->topLevelItem(0));
    window_->OpenRouteMenu(QPoint(10, 10));
    auto* menu = Find<QMenu>(u"航线操作菜单");
    // Index 1 is the 价格走势 item; index 0 is the booking item and index 2 the route options.
    menu->actions()[1]->trigger();
    // Hides the menu that OpenRouteMenu showed, so a later call opens it again from a hidden
    // state.
    menu->hide();
  }
  // Finds the history part by object name and casts it; the cast yields nullptr if that child is
  // not a HistoryFeatures.
  HistoryFeatures* Features() {
    return dynamic_cast<HistoryFeatures*>(
        window_->findChild<QObject*>(QStringLiteral("HistoryFeatures")));
  }
  // The chart's line of lowest fares.
  static QXYSeries* Fares(PriceChart* chart) {
    // Scans the chart view's series for the one named 最低价. It returns nullptr when none matches,
    // and callers assert against that.
    for (QAbstractSeries* series :
         chart->findChild<QChartView*>(QStringLiteral("图表_价格走势"))->chart()->series()) {
      if (series->objectName() == QStringLiteral("最低价")) return static_cast<QXYSeries*>(series);
    }
    return nullptr;
  }
  // Column 3's tooltip on row 0 holds the route's health text; it is empty while the route is
  // healthy.
  QString RowTip() {
    return Find<QTreeWidget>(u"超级列表框_监控列表")->topLevelItem(0)->toolTip(3);
  }
  // The tray tooltip is the bare program name when no route fails, and gains a count or the site's
  // refusal otherwise.
  QString TrayTip() { return Find<QSystemTrayIcon>(u"托盘图标1")->toolTip(); }
  // Writes count failed searches into history.db before the window starts, so the window finds a
  // run of failures at load. The default cities match kOneRoute; other cities stand for another
  // route that has the same id.
  void RecordFailures(int count, const char* departure = "北京", const char* arrival = "上海") {
    HistoryStore store;
    // Opens the store at the fixed clock's time. The store goes out of scope at the end of this
    // function, before Start opens the same file.
    ASSERT_TRUE(store.Open(dir_ / "history.db", clock_.Now()));
    for (int i = 0; i < count; ++i) {
      // Minute i gives each record its own time: with three records the searches fall at 07:00,
      // 07:01 and 07:02. The run's tooltip names the first of these.
      ASSERT_TRUE(store.Record({U("0110080000"),
                                U(departure),
                                U(arrival),
                                U("2013-01-20"),
                                {2013, 1, 10, 7, i, 0},
                                std::nullopt,
                                0,
                                SearchOutcome::kFailed}));
    }
  }
};

// A search, then the chart from the route menu, gives one point. A later search adds a point to
// the open chart, and asking again raises the same window instead of opening another.
TEST_F(HistoryWiringTest, RouteMenuOpensTheChartWhichFollowsNewSearches) {
  Start();
  DoubleClickRow0();
  OpenChartOfRow0();

  ASSERT_EQ(Features()->Charts().size(), 1U);
  PriceChart* chart = Features()->Charts()[0];
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(chart->isVisible());
  EXPECT_EQ(chart->RouteId(), U("0110080000"));
  QXYSeries* fares = Fares(chart);
  ASSERT_NE(fares, nullptr);
  EXPECT_EQ(fares->count(), 1);
  EXPECT_FALSE(chart->findChild<QCheckBox*>(QStringLiteral("选择框_最低浮动"))->isVisibleTo(chart))
      << "a route searched only on its own date";

  // Moves the fixed clock from 08:00:00 to 08:03:00, so the second search is recorded at a later
  // time and becomes a second point.
  clock_.Set({2013, 1, 10, 8, 3, 0});
  DoubleClickRow0();
  EXPECT_EQ(fares->count(), 2) << "the open chart took the new search";
  // The same route again raises the open window instead of a second one.
  OpenChartOfRow0();
  EXPECT_EQ(Features()->Charts().size(), 1U);
  // Closes the chart so it does not stay open after the test's window.
  chart->close();
}

TEST_F(HistoryWiringTest, TheChartOfARouteWhoseDateFloatsOffersTheLowestOverItsDates) {
  // 日期浮动=1 makes each search also cover the neighbouring dates, one day either side of the route's
  // own date.
  Seed("data.dat", (std::string(kOneRoute) + "日期浮动=1\r\n").c_str());
  Start();
  DoubleClickRow0();  // 2013-01-20, then 01-19 and 01-21
  OpenChartOfRow0();
  ASSERT_EQ(Features()->Charts().size(), 1U);
  PriceChart* chart = Features()->Charts()[0];
  auto* choice = chart->findChild<QCheckBox*>(QStringLiteral("选择框_最低浮动"));
  ASSERT_NE(choice, nullptr);
  EXPECT_TRUE(choice->isVisibleTo(chart));
  QXYSeries* fares = Fares(chart);
  ASSERT_NE(fares, nullptr);
  ASSERT_EQ(fares->count(), 1);
  // Keeps the own-date fare so the lowest over all dates can be compared with it.
  const qreal own_date_fare = fares->at(0).y();

  // Checking the box switches the line to the lowest over all searched dates. The own date is one
  // of those dates, so the point can only stay equal or drop.
  choice->setChecked(true);
  ASSERT_EQ(fares->count(), 1) << "one cycle, one point";
  EXPECT_LE(fares->at(0).y(), own_date_fare);
  clock_.Set({2013, 1, 10, 8, 3, 0});
  DoubleClickRow0();
  EXPECT_TRUE(choice->isChecked()) << "the chart followed the search and kept the choice";
  EXPECT_EQ(fares->count(), 2);
  chart->close();
}

TEST_F(HistoryWiringTest, WithoutTheChartLibraryTheStatusLineSaysSoAndTheProgramGoesOn) {
  // Build hands chart_library_ to the window's context, so the replacement must be in place before
  // Start. A file that is not a library must not stop the program.
  chart_library_ = dir_ / "vellora-price-chart.so";
  testing::WriteBytes(chart_library_, "not a library");
  Start();
  OpenChartOfRow0();
  EXPECT_TRUE(Features()->Charts().empty());
  EXPECT_EQ(window_->Status().GetText(), U("状态:价格走势无法打开,程序文件不全"));
  DoubleClickRow0();  // searching goes on
  EXPECT_FALSE(Find<QTreeWidget>(u"超级列表框_监控列表")
                   ->topLevelItem(0)
                   ->text(kColumnLowestFare)
                   .isEmpty());
}

// Three recorded failures form a run: the row tip names the first failure's time and the count,
// and the tray tip counts one failing route. One successful search clears both.
TEST_F(HistoryWiringTest, ARouteThatKeepsFailingGetsATooltipAndCountsInTheTrayTip) {
  RecordFailures(3);
  Start();
  EXPECT_EQ(RowTip(), QStringLiteral("自 2013-01-10 07:00:00 起连续 3 次搜索失败或未搜索到航班"));
  EXPECT_EQ(TrayTip(), QStringLiteral("Vellora - 1 条航线搜索失败"));
  DoubleClickRow0();  // the sample site has fares for it
  EXPECT_EQ(RowTip(), QString());
  EXPECT_EQ(TrayTip(), QStringLiteral("Vellora"));
}

TEST_F(HistoryWiringTest, ARouteWhoseLatestSearchTheSiteRefusedSaysSoInItsTipAndTheTrayTip) {
  // The three failures come first; the blocked search at 07:30 falls after them, so it is the
  // latest outcome, and the latest outcome sets the texts.
  RecordFailures(3);
  {
    HistoryStore store;
    ASSERT_TRUE(store.Open(dir_ / "history.db", clock_.Now()));
    ASSERT_TRUE(store.Record({U("0110080000"),
                              U("北京"),
                              U("上海"),
                              U("2013-01-20"),
                              {2013, 1, 10, 7, 30, 0},
                              std::nullopt,
                              0,
                              SearchOutcome::kBlocked}));
  }
  Start();
  EXPECT_EQ(RowTip(), QStringLiteral("站点限制访问"));
  EXPECT_EQ(TrayTip(), QStringLiteral("Vellora - 站点限制访问"));
  DoubleClickRow0();  // the sample site answers again
  EXPECT_EQ(RowTip(), QString());
  EXPECT_EQ(TrayTip(), QStringLiteral("Vellora"));
}

// With date float and a departure window set, a successful search gives a tip with the lowest fare
// and its date, and the three earlier failures no longer count. A carrier filter that matches
// nothing gives the filter text instead.
TEST_F(HistoryWiringTest, ARouteWithOptionsTellsWhereItsFareCameFromOrThatItsFiltersLeftNone) {
  Seed("data.dat", (std::string(kOneRoute) + "日期浮动=1\r\n起飞时段=00:00-12:00\r\n").c_str());
  RecordFailures(3);
  Start();
  DoubleClickRow0();
  EXPECT_TRUE(RowTip().startsWith(QStringLiteral("最低价 ￥"))) << RowTip().toStdString();
  EXPECT_TRUE(RowTip().contains(QStringLiteral(" 于 2013-01-"))) << RowTip().toStdString();
  EXPECT_EQ(TrayTip(), QStringLiteral("Vellora"));

  // Options typed into data.dat by hand count from the next load, as its other keys do.
  Seed("data.dat", (std::string(kOneRoute) + "航空公司=ZZ\r\n").c_str());
  // Drops the running window so the next Start builds a new one that loads the rewritten data.dat.
  window_.reset();
  Start();
  DoubleClickRow0();
  EXPECT_EQ(RowTip(), QStringLiteral("筛选条件排除了全部航班"));
}

TEST_F(HistoryWiringTest, AnOptionThatDoesNotReadIsNamedInTheTip) {
  // The value CA;MU is not read as written, and the tip names the 排除航空公司 key.
  Seed("data.dat", (std::string(kOneRoute) + "排除航空公司=CA;MU\r\n").c_str());
  Start();
  DoubleClickRow0();
  EXPECT_EQ(RowTip(), QStringLiteral("排除航空公司的值无法读取,不标记、不提醒"));

  // Two options at once: the tip puts the unreadable option first, then the filter result on the
  // next line, joined by a newline.
  Seed("data.dat", (std::string(kOneRoute) + "航空公司=ZZ\r\n起飞时段=7点\r\n").c_str());
  window_.reset();
  Start();
  DoubleClickRow0();
  EXPECT_EQ(RowTip(),
            QStringLiteral("起飞时段的值无法读取,不标记、不提醒\n筛选条件排除了全部航班"));
}

TEST_F(HistoryWiringTest, AFloatingRouteWithoutFaresOnItsOwnDateButOnOthersIsNotFailing) {
  Seed("data.dat", (std::string(kOneRoute) + "日期浮动=1\r\n").c_str());
  // Settings with zero flights, applied only to the route's own date; the site keys its dates
  // without dashes.
  sample_site::RouteSettings none;
  none.flights = 0;
  // ResetRoutes in SetUp undoes this change for the tests that follow.
  testing::Site().SetRoute("北京", "上海", "20130120", none);
  RecordFailures(3);
  Start();
  // A floating route counts as searched successfully when any of its dates has fares, even if its
  // own date has none.
  DoubleClickRow0();  // nothing on 2013-01-20, fares on 01-19 and 01-21
  EXPECT_TRUE(RowTip().startsWith(QStringLiteral("最低价 ￥"))) << RowTip().toStdString();
  EXPECT_EQ(TrayTip(), QStringLiteral("Vellora"));
}

// Two failures stay below the run: three is the fewest that gives a tooltip, as the test with
// three failures shows.
TEST_F(HistoryWiringTest, TwoFailuresAreNoRunYet) {
  RecordFailures(2);
  Start();
  EXPECT_EQ(RowTip(), QString());
  EXPECT_EQ(TrayTip(), QStringLiteral("Vellora"));
}

TEST_F(HistoryWiringTest, AnOlderRouteOfTheSameIdLendsItNeitherTooltipNorChart) {
  // A route deleted long ago whose id was the same second of the same day.
  RecordFailures(3, "广州", "成都");
  Start();
  EXPECT_EQ(RowTip(), QString());
  EXPECT_EQ(TrayTip(), QStringLiteral("Vellora"));
  OpenChartOfRow0();
  ASSERT_EQ(Features()->Charts().size(), 1U);
  PriceChart* chart = Features()->Charts()[0];
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(chart->findChild<QLabel*>(QStringLiteral("透明标签_暂无记录"))->isVisibleTo(chart))
      << "none of the searches are this route's";
  chart->close();
}

// The alert item in the tray menu starts unchecked. Triggering it sets the shared state and writes
// settings.dat, and a new window reads the setting back.
TEST_F(HistoryWiringTest, AlertSettingIsOffByDefaultAndKeptInSettingsDat) {
  Start();
  auto* item = Find<QAction>(u"仅在降价时提醒");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isCheckable());
  EXPECT_FALSE(item->isChecked());
  EXPECT_FALSE(state_.Monitor.AlertOnlyOnNews);
  item->trigger();
  EXPECT_TRUE(state_.Monitor.AlertOnlyOnNews);
  // The exact bytes, a section and one key with CRLF, in the same form as data.dat.
  EXPECT_EQ(testing::ReadBytes(dir_ / "settings.dat"), "[Alert]\r\nonly_on_news=1\r\n");

  window_.reset();
  // Clears the flag in memory before the restart, so the later checks show the value came from
  // settings.dat and not from state_.
  state_.Monitor.AlertOnlyOnNews = false;
  Start();
  EXPECT_TRUE(Find<QAction>(u"仅在降价时提醒")->isChecked());
  EXPECT_TRUE(state_.Monitor.AlertOnlyOnNews);
}

TEST_F(HistoryWiringTest, AnAlertSettingThatCannotBeSavedShowsWhatIsStoredAndSaysSo) {
  // A directory where settings.dat should be makes the write fail.
  std::filesystem::create_directory(dir_ / "settings.dat");
  Start();
  auto* item = Find<QAction>(u"仅在降价时提醒");
  ASSERT_NE(item, nullptr);
  item->trigger();
  // When saving fails, the item shows the stored value, unchanged, and the status line says the
  // setting was not saved.
  EXPECT_FALSE(item->isChecked()) << "what the next start would read";
  EXPECT_FALSE(state_.Monitor.AlertOnlyOnNews);
  EXPECT_EQ(window_->Status().GetText(), U("状态:提醒设置无法保存"));
}

TEST_F(HistoryWiringTest, AHistoryFileThatCannotBeOpenedIsSaidOnTheStatusLine) {
  // 4096 bytes of 'x' are not a usable history database. The window reports it as damaged and
  // leaves the file as it is.
  testing::WriteBytes(dir_ / "history.db", std::string(4096, 'x'));
  Start();
  EXPECT_EQ(window_->Status().GetText(), HistoryPausedStatus(HistoryFault::kDamaged));
  DoubleClickRow0();
  // rfind with position 0 tests for a prefix: the status line now starts with the search text, not
  // the history failure.
  EXPECT_EQ(window_->Status().GetText().ToUtf8().rfind("状态:搜索到", 0), 0U)
      << "searching goes on, and the failure is not said again";
  // The unusable file is neither replaced nor rewritten by starting or searching.
  EXPECT_EQ(testing::ReadBytes(dir_ / "history.db"), std::string(4096, 'x'));
}

}  // namespace
}  // namespace vellora
