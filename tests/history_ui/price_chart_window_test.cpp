/*
 * Drives the price chart window against a real HistoryStore in a temporary directory. Each test
 * records searches, opens the window, and reads its chart series and labels by object name. The
 * window gets three callbacks: one for the own date's history, one for the history of the dates
 * around it, and one for whether any such searches exist. The fixture counts reads of the second
 * callback to show it runs only when asked for. Reload re-reads the store, and Export goes through
 * a swapped-in file chooser that records the suggested name and answers with chosen_.
 */
#include "history/ui/price_chart_window.h"

#include <gtest/gtest.h>

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTime>
#include <QPushButton>

#include "history/history_texts.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

Text U(const char* utf8) { return Text::FromUtf8(utf8); }

// Turns a stored time into the chart's x value, the milliseconds since the epoch of that local
// date and time, so expected points can be built from the recorded times.
qreal Ms(const LocalDateTime& t) {
  return static_cast<qreal>(
      QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second))
          .toMSecsSinceEpoch());
}

class PriceChartWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store opens at 09:00 of the same day on which every search below is recorded.
    ASSERT_TRUE(store_.Open(dir_ / "history.db", {2013, 1, 11, 9, 0, 0}));
    // Replaces the export file dialog: it stores the name offered and returns chosen_, which the
    // tests clear to cancel.
    ExportFileChooserForTesting() = [this](QWidget*, const QString& suggested) {
      suggested_ = suggested;
      return chosen_;
    };
  }
  // The chooser captures this fixture, so it must be dropped before the fixture is destroyed.
  void TearDown() override { ExportFileChooserForTesting() = nullptr; }

  // A search of the route on its own date, 2013-01-20, or on `date`.
  void Record(LocalDateTime at, SearchOutcome outcome, std::optional<double> fare,
              const char* date = "2013-01-20") {
    // Every search is of the same route between the same cities; a search with a fare lists three
    // flights, one without lists none.
    ASSERT_TRUE(store_.Record(
        {U("0111090503"), U("北京"), U("上海"), U(date), at, fare, fare ? 3 : 0, outcome}));
  }
  // The window as the program opens it, with the route's own date and the days around it.
  std::unique_ptr<PriceChartWindow> Open() {
    // The target fare is 600. The around-dates reads cover three days on each side, which leaves a
    // search on 2013-01-24 out.
    const RouteKey route{U("0111090503"), U("北京"), U("上海"), U("2013-01-20")};
    return std::make_unique<PriceChartWindow>(
        route, 600, [this, route] { return store_.RouteHistory(route); },
        [this, route] {
          ++around_reads_;
          return store_.RouteHistoryAroundDate(route, 3);
        },
        [this, route] { return store_.HasSearchesAroundDate(route, 3); });
  }
  template <typename T>
  static T* Find(QWidget* window, const char16_t* name) {
    return window->findChild<T*>(QString::fromUtf16(name));
  }
  static QString LabelText(QWidget* window, const char16_t* name) {
    return Find<QLabel>(window, name)->text();
  }
  static QXYSeries* Series(QWidget* window, const char16_t* name) {
    // Every series lives on the one chart inside the chart view and is looked up by object name; a
    // name not on the chart gives nullptr.
    QChart* chart = Find<QChartView>(window, u"图表_价格走势")->chart();
    for (QAbstractSeries* series : chart->series()) {
      if (series->objectName() == QString::fromUtf16(name)) return static_cast<QXYSeries*>(series);
    }
    return nullptr;
  }

  testing::TempDir dir_;
  HistoryStore store_;
  int around_reads_ = 0;  // reads of the searches around the date
  QString chosen_;
  QString suggested_;
};

// Fares appear only for searches that found them. The target line runs at 600 from the first
// search to the last, t1 to t4. Failed and empty searches share the misses series, drawn no higher
// than the lowest fare.
TEST_F(PriceChartWindowTest, SeriesHoldTheRecordedFaresTheTargetAndTheMisses) {
  const LocalDateTime t1{2013, 1, 11, 9, 5, 3}, t2{2013, 1, 11, 9, 8, 3}, t3{2013, 1, 11, 9, 11, 3},
      t4{2013, 1, 11, 9, 14, 3};
  Record(t1, SearchOutcome::kFaresFound, 680);
  Record(t2, SearchOutcome::kFailed, std::nullopt);
  Record(t3, SearchOutcome::kFaresFound, 560);
  Record(t4, SearchOutcome::kNothingFound, std::nullopt);
  const auto window = Open();

  EXPECT_EQ(Series(window.get(), u"最低价")->points(),
            (QList<QPointF>{{Ms(t1), 680}, {Ms(t3), 560}}));
  const QList<QPointF> target = Series(window.get(), u"心理价位")->points();
  ASSERT_EQ(target.size(), 2);
  EXPECT_EQ(target[0], QPointF(Ms(t1), 600));
  EXPECT_EQ(target[1], QPointF(Ms(t4), 600));
  const QList<QPointF> misses = Series(window.get(), u"未搜索到")->points();
  ASSERT_EQ(misses.size(), 2);
  EXPECT_EQ(misses[0].x(), Ms(t2));
  EXPECT_EQ(misses[1].x(), Ms(t4));
  EXPECT_LE(misses[0].y(), 560) << "on the time axis, beneath every fare";
  EXPECT_FALSE(Find<QLabel>(window.get(), u"透明标签_暂无记录")->isVisibleTo(window.get()));
  // The labels pick the lowest, highest and latest fare with its search time: 560 at t3, 680 at t1
  // and, as the latest fare, 560 at t3, although t4 came later without one.
  EXPECT_EQ(LabelText(window.get(), u"透明标签_最低"),
            QStringLiteral("最低 ￥560  2013-01-11 09:11:03"));
  EXPECT_EQ(LabelText(window.get(), u"透明标签_最高"),
            QStringLiteral("最高 ￥680  2013-01-11 09:05:03"));
  EXPECT_EQ(LabelText(window.get(), u"透明标签_最新"),
            QStringLiteral("最新 ￥560  2013-01-11 09:11:03"));

  // A search that lands while the window is open shows on reload.
  Record({2013, 1, 11, 9, 17, 3}, SearchOutcome::kFaresFound, 540);
  // Reload reads the store again, adding the 540 at 09:17 as a third point and as the new latest
  // fare.
  window->Reload();
  EXPECT_EQ(Series(window.get(), u"最低价")->count(), 3);
  EXPECT_EQ(LabelText(window.get(), u"透明标签_最新"),
            QStringLiteral("最新 ￥540  2013-01-11 09:17:03"));
}

TEST_F(PriceChartWindowTest, LowestOverTheDatesIsOfferedOnlyForARouteWithOtherDatesSearches) {
  const LocalDateTime t1{2013, 1, 11, 9, 5, 3}, t2{2013, 1, 11, 9, 8, 3}, t3{2013, 1, 11, 9, 11, 3},
      t4{2013, 1, 11, 9, 14, 3}, t5{2013, 1, 11, 9, 17, 3};
  const auto after = [](LocalDateTime t, int seconds) {
    t.second += seconds;
    return t;
  };
  Record(t1, SearchOutcome::kFaresFound, 680);
  Record(t2, SearchOutcome::kFailed, std::nullopt);
  // This search is four days past the own date, beyond the three-day range, so it must not reveal
  // the choice.
  Record(after(t2, 1), SearchOutcome::kFaresFound, 100, "2013-01-24");  // none of the route's
  const auto window = Open();
  auto* choice = Find<QCheckBox>(window.get(), u"选择框_最低浮动");
  ASSERT_NE(choice, nullptr);
  EXPECT_FALSE(choice->isVisibleTo(window.get())) << "a route searched only on its own date";

  // Two cycles of a route whose date floats by a day: in the second only another date had fares.
  // A search four days off is none of the route's.
  Record(t3, SearchOutcome::kFaresFound, 700);
  Record(after(t3, 1), SearchOutcome::kFaresFound, 650, "2013-01-19");
  Record(after(t3, 2), SearchOutcome::kFaresFound, 720, "2013-01-21");
  Record(t4, SearchOutcome::kNothingFound, std::nullopt);
  Record(after(t4, 1), SearchOutcome::kNothingFound, std::nullopt, "2013-01-19");
  Record(after(t4, 2), SearchOutcome::kFaresFound, 580, "2013-01-21");
  Record(after(t4, 3), SearchOutcome::kFaresFound, 100, "2013-01-24");
  window->Reload();
  ASSERT_TRUE(choice->isVisibleTo(window.get()));
  EXPECT_EQ(choice->text(), QStringLiteral("最低(浮动)"));
  EXPECT_FALSE(choice->isChecked()) << "the own date first";
  // Those are read only to be shown: they are the route's own date's searches many times over.
  EXPECT_EQ(around_reads_, 0);
  QXYSeries* fares = Series(window.get(), u"最低价");
  EXPECT_EQ(fares->points(), (QList<QPointF>{{Ms(t1), 680}, {Ms(t3), 700}}));
  EXPECT_EQ(fares->name(), QStringLiteral("最低价"));
  EXPECT_EQ(LabelText(window.get(), u"透明标签_最低"),
            QStringLiteral("最低 ￥680  2013-01-11 09:05:03"));

  // Checking the box reads the around-dates history once and folds it into cycles. t1 keeps 680,
  // t3 takes the 19th's 650 and t4 the 21st's 580. t2 stays a miss because the 24th's 100 lies
  // outside the range.
  choice->setChecked(true);
  EXPECT_EQ(around_reads_, 1);
  EXPECT_EQ(fares->points(), (QList<QPointF>{{Ms(t1), 680}, {Ms(t3), 650}, {Ms(t4), 580}}));
  EXPECT_EQ(fares->name(), QStringLiteral("最低(浮动)"));
  const QList<QPointF> misses = Series(window.get(), u"未搜索到")->points();
  ASSERT_EQ(misses.size(), 1) << "the second cycle found fares on another date";
  EXPECT_EQ(misses[0].x(), Ms(t2));
  EXPECT_EQ(LabelText(window.get(), u"透明标签_最低"),
            QStringLiteral("最低 ￥580  2013-01-11 09:14:03"));
  EXPECT_EQ(LabelText(window.get(), u"透明标签_最高"),
            QStringLiteral("最高 ￥680  2013-01-11 09:05:03"));
  EXPECT_EQ(LabelText(window.get(), u"透明标签_最新"),
            QStringLiteral("最新 ￥580  2013-01-11 09:14:03"));

  // A new cycle reloads the window, which keeps the choice.
  Record(t5, SearchOutcome::kFaresFound, 640);
  Record(after(t5, 1), SearchOutcome::kFaresFound, 560, "2013-01-19");
  // The new cycle at t5 folds to the 19th's 560, giving four points while the choice stays
  // checked.
  window->Reload();
  EXPECT_TRUE(choice->isChecked());
  EXPECT_EQ(fares->count(), 4);
  EXPECT_EQ(LabelText(window.get(), u"透明标签_最新"),
            QStringLiteral("最新 ￥560  2013-01-11 09:17:03"));

  // The export keeps to the own date's searches whichever is shown.
  const std::filesystem::path file = dir_ / "走势.csv";
  chosen_ = QString::fromStdString(file.string());
  // Export writes only the own date's rows even while the folded view is shown, so no 2013-01-19
  // appears in the file.
  ASSERT_TRUE(window->Export());
  EXPECT_EQ(testing::ReadBytes(file).find("2013-01-19"), std::string::npos);

  // Unchecking brings back the own date's points and both misses, t2 and t4.
  choice->setChecked(false);
  EXPECT_EQ(fares->points(), (QList<QPointF>{{Ms(t1), 680}, {Ms(t3), 700}, {Ms(t5), 640}}));
  EXPECT_EQ(fares->name(), QStringLiteral("最低价"));
  EXPECT_EQ(Series(window.get(), u"未搜索到")->count(), 2);
  EXPECT_EQ(LabelText(window.get(), u"透明标签_最新"),
            QStringLiteral("最新 ￥640  2013-01-11 09:17:03"));
}

TEST_F(PriceChartWindowTest, SearchesTheSiteRefusedAreMarkedApartAndOnlyWhenThereAreAny) {
  const LocalDateTime t1{2013, 1, 11, 9, 5, 3}, t2{2013, 1, 11, 9, 8, 3};
  Record(t1, SearchOutcome::kFaresFound, 680);
  const auto window = Open();
  // With no refusals the refusal series is hidden, and its legend entry with it.
  EXPECT_FALSE(Series(window.get(), u"站点限制访问")->isVisible()) << "no refusal, no legend";

  Record(t2, SearchOutcome::kBlocked, std::nullopt);
  window->Reload();
  const QList<QPointF> refused = Series(window.get(), u"站点限制访问")->points();
  ASSERT_EQ(refused.size(), 1);
  EXPECT_EQ(refused[0].x(), Ms(t2));
  EXPECT_TRUE(Series(window.get(), u"站点限制访问")->isVisible());
  // Refused searches are kept apart from failed or empty ones.
  EXPECT_EQ(Series(window.get(), u"未搜索到")->count(), 0) << "a refusal is no failed search";
}

// With nothing recorded, the empty-history label shows, both series are empty and the lowest label
// shows a dash.
TEST_F(PriceChartWindowTest, EmptyHistorySaysSo) {
  const auto window = Open();
  EXPECT_TRUE(Find<QLabel>(window.get(), u"透明标签_暂无记录")->isVisibleTo(window.get()));
  EXPECT_EQ(LabelText(window.get(), u"透明标签_暂无记录"), QStringLiteral("暂无记录"));
  EXPECT_EQ(Series(window.get(), u"最低价")->count(), 0);
  EXPECT_EQ(Series(window.get(), u"未搜索到")->count(), 0);
  EXPECT_EQ(LabelText(window.get(), u"透明标签_最低"), QStringLiteral("最低 -"));
}

TEST_F(PriceChartWindowTest, ExportWritesTheHistoryAsCsv) {
  Record({2013, 1, 11, 9, 5, 3}, SearchOutcome::kFaresFound, 680);
  Record({2013, 1, 11, 9, 8, 3}, SearchOutcome::kFailed, std::nullopt);
  const auto window = Open();
  const std::filesystem::path file = dir_ / "走势.csv";
  chosen_ = QString::fromStdString(file.string());
  // Clicking the export button goes through the swapped-in chooser, which is offered a name built
  // from the cities and the own date.
  Find<QPushButton>(window.get(), u"按钮_导出")->click();

  EXPECT_EQ(suggested_, QStringLiteral("北京-上海-2013-01-20.csv"));
  // The file holds one header and a row per search, with CRLF line ends; a search with no fare
  // leaves the fare column empty and counts zero flights.
  EXPECT_EQ(testing::ReadBytes(file),
            "\xEF\xBB\xBF"
            "搜索时间,出发城市,到达城市,出发日期,最低价,航班数,结果\r\n"
            "2013-01-11 09:05:03,北京,上海,2013-01-20,680,3,有票\r\n"
            "2013-01-11 09:08:03,北京,上海,2013-01-20,,0,搜索失败\r\n");
  EXPECT_EQ(LabelText(window.get(), u"透明标签_导出结果"), QStringLiteral("已导出"));
}

TEST_F(PriceChartWindowTest, CancelledOrFailedExportWritesNothing) {
  const auto window = Open();
  // An empty answer from the chooser is a cancelled export: nothing is written and Export returns
  // false.
  chosen_.clear();
  EXPECT_FALSE(window->Export());
  // A file in a directory that does not exist cannot be written. Export returns false, reports
  // failure in the label and creates no directory.
  chosen_ = QString::fromStdString((dir_ / "missing" / "x.csv").string());
  EXPECT_FALSE(window->Export());
  EXPECT_EQ(LabelText(window.get(), u"透明标签_导出结果"), QStringLiteral("导出失败"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

}  // namespace
}  // namespace vellora
