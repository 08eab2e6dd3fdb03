/*
 * Builds and runs the price chart window. The constructor lays out the controls, MakeChart creates
 * the series and axes kept as members, and Reload ends construction. Reload reads the own date's
 * records, decides whether searches of other dates exist and calls Draw. Draw fills the series,
 * axes and summary labels from either records_ or the folded cycles in around_. The checkbox
 * handler, Reload and Draw share the flags other_dates_ and around_loaded_. Export writes records_
 * only.
 */
#include "history/ui/price_chart_window.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "history/history_texts.h"
#include "platform/qt/chrome.h"
#include "platform/qt/control_table.h"
#include "platform/qt/qt_text.h"
#include "platform/safe_file.h"

namespace vellora {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 460;
// Above 300 fare points, Draw hides the point markers.
constexpr qsizetype kMarkedPointsAtMost = 300;
// Above 2000 fare points, Draw turns antialiasing off.
constexpr qsizetype kSmoothPointsAtMost = 2000;

// Turns a stored local time into milliseconds since the epoch, the x value that QDateTimeAxis
// plots.
qreal TimeValue(const LocalDateTime& time) {
  return static_cast<qreal>(
      QDateTime(QDate(time.year, time.month, time.day), QTime(time.hour, time.minute, time.second))
          .toMSecsSinceEpoch());
}

QString PickExportFile(QWidget* parent, const QString& suggested) {
  return QFileDialog::getSaveFileName(parent, QStringLiteral("导出"), suggested,
                                      QStringLiteral("CSV (*.csv)"));
}

}  // namespace

// The chooser is a function-local static, so a replacement made by a test holds for every window
// until it is set back.
ExportFileChooser& ExportFileChooserForTesting() {
  static ExportFileChooser chooser = PickExportFile;
  return chooser;
}

PriceChartWindow::PriceChartWindow(RouteKey route, double target_price, HistoryLoader load,
                                   HistoryLoader load_around, HistoryProbe has_around)
    : route_(std::move(route)),
      target_price_(target_price),
      load_(std::move(load)),
      load_around_(std::move(load_around)),
      has_around_(std::move(has_around)) {
  setObjectName(QStringLiteral("PriceChartWindow"));
  // Qt deletes the window when it closes, so a pointer to it must not be used after closing.
  setAttribute(Qt::WA_DeleteOnClose);
  const QString title = QStringLiteral("价格走势 ") + ToQString(route_.departure) +
                        QStringLiteral("-") + ToQString(route_.arrival) + QStringLiteral(" ") +
                        ToQString(route_.departure_date);
  setWindowTitle(title);
  ApplyWindowChrome(this, {QSize(kWidth, kHeight), WindowMove::kDragBySurface, false, true});
  // The body lies below the 29-pixel title strip and fills the rest of the window.
  PictureBox* body = AddWindowPictures(this, QStringLiteral("透明标签_标题"), QRect(12, 4, 480, 24),
                                       title, QRect(0, 29, kWidth, kHeight - 29))
                         .body;
  const QFont font = UiFont(QStringLiteral("宋体"), 12);
  PictureButton* close = nullptr;
  // The close button sits on the window itself, in the title strip, not on the body.
  MakeControls(this, font,
               {controls::PictureButton(u"图形按钮_关闭", {kWidth - 25, 7, 17, 17},
                                        ButtonGlyph::kClose, QColor(0xD9, 0x4A, 0x3A))
                    .Into(close)});
  QChart* chart = MakeChart(font);
  QPushButton* export_button = nullptr;
  // The chart view and the "暂无记录" label share one rectangle; Draw shows the label over the view
  // when there is nothing to plot.
  MakeControls(
      body, font,
      {controls::Widget<QChartView>(
           u"图表_价格走势", {8, 6, kWidth - 16, 340},
           [chart](QWidget* parent) { return new QChartView(chart, parent); })
           .Into(view_),
       controls::Label(u"透明标签_暂无记录", {8, 6, kWidth - 16, 340}, u"暂无记录")
           .Color(palette::kGrey)
           .Font(UiFont(QStringLiteral("微软雅黑"), 20))
           .Align(Qt::AlignCenter)
           .Into(empty_),
       controls::Label(u"透明标签_最低", {12, 352, 300, 18}).Into(lowest_),
       controls::Label(u"透明标签_最高", {12, 372, 300, 18}).Into(highest_),
       controls::Label(u"透明标签_最新", {12, 392, 300, 18}).Into(latest_),
       controls::Label(u"透明标签_导出结果", {320, 392, 220, 18})
           .Color(palette::kGrey)
           .Align(Qt::AlignRight | Qt::AlignVCenter)
           .Into(export_result_),
       controls::TextButton(u"按钮_导出", {kWidth - 88, 388, 72, 24}, u"导出").Into(export_button),
       // Shown only for a route with searches of other dates.
       controls::CheckBox(u"选择框_最低浮动", {kWidth - 120, 352, 104, 20}, u"最低(浮动)")
           .ToolTip(u"出发日期前后几天中每轮搜索的最低价")
           .Hidden()
           .Into(lowest_over_dates_)});
  connect(close, &QAbstractButton::clicked, this, &QWidget::close);
  connect(export_button, &QPushButton::clicked, this, [this] { Export(); });
  // Checking the box reads the searches around the date only if Reload has not already read them.
  // Unchecking just redraws.
  connect(lowest_over_dates_, &QCheckBox::toggled, this, [this](bool chosen) {
    if (chosen && !around_loaded_) LoadAround();
    Draw();
  });
  // Reload runs last because it touches the checkbox and Draw touches every series and label, and
  // all of these exist only by now.
  Reload();
}

// Sets the series and axis members as a side effect, so it must run before any Draw. The series
// and axes have the chart as their Qt parent.
QChart* PriceChartWindow::MakeChart(const QFont& font) {
  auto* chart = new QChart();
  chart->legend()->setVisible(true);
  chart->legend()->setAlignment(Qt::AlignBottom);
  chart->setMargins(QMargins(4, 4, 4, 4));
  fares_ = new QLineSeries(chart);
  fares_->setObjectName(QStringLiteral("最低价"));
  fares_->setName(QStringLiteral("最低价"));
  target_ = new QLineSeries(chart);
  target_->setObjectName(QStringLiteral("心理价位"));
  target_->setName(QStringLiteral("心理价位"));
  target_->setPen(QPen(QColor(0xD9, 0x4A, 0x3A), 1.5, Qt::DashLine));
  misses_ = new QScatterSeries(chart);
  misses_->setObjectName(QStringLiteral("未搜索到"));
  misses_->setName(QStringLiteral("失败或无航班"));
  misses_->setMarkerSize(8);
  misses_->setColor(QColor(0x99, 0x99, 0x99));
  refused_ = new QScatterSeries(chart);
  refused_->setObjectName(QStringLiteral("站点限制访问"));
  refused_->setName(QStringLiteral("站点限制访问"));
  refused_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  refused_->setMarkerSize(8);
  refused_->setColor(QColor(0xE6, 0x7E, 0x22));
  chart->addSeries(fares_);
  chart->addSeries(target_);
  chart->addSeries(misses_);
  chart->addSeries(refused_);
  time_axis_ = new QDateTimeAxis(chart);
  time_axis_->setFormat(QStringLiteral("MM-dd hh:mm"));
  fare_axis_ = new QValueAxis(chart);
  fare_axis_->setLabelFormat(QStringLiteral("%.0f"));
  chart->addAxis(time_axis_, Qt::AlignBottom);
  chart->addAxis(fare_axis_, Qt::AlignLeft);
  for (QXYSeries* series : {static_cast<QXYSeries*>(fares_), static_cast<QXYSeries*>(target_),
                            static_cast<QXYSeries*>(misses_), static_cast<QXYSeries*>(refused_)}) {
    // Each series is already added to the chart, which Qt Charts needs before attachAxis can link
    // a series to an axis.
    series->attachAxis(time_axis_);
    series->attachAxis(fare_axis_);
  }
  chart->setFont(font);
  time_axis_->setLabelsFont(font);
  fare_axis_->setLabelsFont(font);
  chart->legend()->setFont(font);
  return chart;
}

void PriceChartWindow::Reload() {
  // Without a loader, the window shows an empty history.
  records_ = load_ ? load_() : std::vector<SearchRecord>();
  around_loaded_ = false;
  // The fold is cleared first, so a fold from an earlier reload is never drawn.
  around_ = {};
  // With a probe, the other dates' searches are read only when the box is already checked. Without
  // one, they are always read, and other_dates_ comes from the fold.
  if (has_around_) {
    other_dates_ = has_around_();
    if (other_dates_ && lowest_over_dates_->isChecked()) LoadAround();
  } else {
    LoadAround();
    other_dates_ = around_.other_dates;
  }
  // Hiding the checkbox does not clear its checked state; Draw ignores that state while
  // other_dates_ is false.
  lowest_over_dates_->setVisible(other_dates_);
  Draw();
}

void PriceChartWindow::LoadAround() {
  around_ = FoldLowestOverDates(load_around_ ? load_around_() : std::vector<SearchRecord>(),
                                route_.departure_date);
  around_loaded_ = true;
}

void PriceChartWindow::Draw() {
  // All three must hold. For example, a box left checked on a route that no longer has other dates
  // still draws the own date's searches.
  const bool over_dates = other_dates_ && around_loaded_ && lowest_over_dates_->isChecked();
  const std::vector<SearchRecord>& shown = over_dates ? around_.cycles : records_;
  fares_->setName(over_dates ? QStringLiteral("最低(浮动)") : QStringLiteral("最低价"));
  QList<QPointF> fare_points;
  fare_points.reserve(static_cast<qsizetype>(shown.size()));
  QList<qreal> miss_times;
  QList<qreal> refused_times;
  for (const SearchRecord& record : shown) {
    // A record with a fare always plots as a fare point, whatever its outcome. A blocked record
    // without a fare gets a refused marker, and any other record without a fare a miss marker.
    if (record.lowest_fare) {
      fare_points.append(QPointF(TimeValue(record.searched_at), *record.lowest_fare));
    } else if (record.outcome == SearchOutcome::kBlocked) {
      refused_times.append(TimeValue(record.searched_at));
    } else {
      miss_times.append(TimeValue(record.searched_at));
    }
  }
  const FareSummary summary = SummarizeFares(shown);
  const bool empty = shown.empty();
  empty_->setVisible(empty);

  // The fare range always takes in the target. With target 600 and fares 560 to 720, margin is
  // max(10, 16) = 16, so the axis runs from floor(544/10)*10 = 540 to ceil(736/10)*10 = 740. With
  // no fares it runs from 590 to 610.
  double low = target_price_;
  double high = target_price_;
  if (summary.lowest) low = std::min(low, summary.lowest->fare);
  if (summary.highest) high = std::max(high, summary.highest->fare);
  const double margin = std::max(10.0, (high - low) * 0.1);
  // The lower end never goes below zero.
  const double axis_low = std::max(0.0, std::floor((low - margin) / 10) * 10);
  const double axis_high = std::ceil((high + margin) / 10) * 10;
  fare_axis_->setRange(axis_low, axis_high);

  const QDateTime now = QDateTime::currentDateTime();
  // With nothing to show, the time axis covers the last hour up to now.
  qreal first = empty ? static_cast<qreal>(now.addSecs(-3600).toMSecsSinceEpoch())
                      : TimeValue(shown.front().searched_at);
  qreal last =
      empty ? static_cast<qreal>(now.toMSecsSinceEpoch()) : TimeValue(shown.back().searched_at);
  // A single search still gets an axis a little wider than itself.
  if (last - first < 60000) {
    // A single search at t gets an axis from t-60 s to t+60 s.
    first -= 60000;
    last += 60000;
  }
  // Within a few hours the minutes and seconds tell searches apart; beyond, the days do.
  time_axis_->setFormat(last - first < 4 * 3600 * 1000 ? QStringLiteral("hh:mm:ss")
                                                       : QStringLiteral("MM-dd hh:mm"));
  time_axis_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(first)),
                       QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(last)));

  // Searches without fares sit on the time axis, at the bottom of the fare range.
  QList<QPointF> miss_points;
  miss_points.reserve(miss_times.size());
  // Miss markers take axis_low as their y value, so they sit on the bottom edge whatever the fares
  // are.
  for (const qreal time : miss_times) miss_points.append(QPointF(time, axis_low));
  QList<QPointF> refused_points;
  refused_points.reserve(refused_times.size());
  for (const qreal time : refused_times) refused_points.append(QPointF(time, axis_low));
  // Markers and smoothing on thousands of points cost more than they show.
  fares_->setPointsVisible(fare_points.size() <= kMarkedPointsAtMost);
  view_->setRenderHint(QPainter::Antialiasing, fare_points.size() <= kSmoothPointsAtMost);
  fares_->replace(fare_points);
  misses_->replace(miss_points);
  refused_->replace(refused_points);
  // The refused series, and its legend entry, show only when there are refused searches.
  refused_->setVisible(!refused_points.isEmpty());
  // The target line spans exactly the time axis range, so it reaches both edges.
  target_->replace({QPointF(first, target_price_), QPointF(last, target_price_)});

  // The summary comes from the shown list, so in 最低(浮动) mode it describes the cycles.
  lowest_->setText(ToQString(SummaryLine("最低", summary.lowest)));
  highest_->setText(ToQString(SummaryLine("最高", summary.highest)));
  latest_->setText(ToQString(SummaryLine("最新", summary.latest)));
}

bool PriceChartWindow::Export() {
  const QString suggested = ToQString(route_.departure) + QStringLiteral("-") +
                            ToQString(route_.arrival) + QStringLiteral("-") +
                            ToQString(route_.departure_date) + QStringLiteral(".csv");
  // An empty name means the user cancelled; nothing is written, and the result label keeps its
  // earlier text.
  const QString chosen = ExportFileChooserForTesting()(this, suggested);
  if (chosen.isEmpty()) return false;
  // The own date's records are exported even while the floating lowest is shown. encodeName turns
  // the chosen name into local 8-bit bytes for the filesystem path.
  const std::error_code error = WriteFileAtomically(
      std::filesystem::path(QFile::encodeName(chosen).toStdString()), HistoryCsv(records_));
  export_result_->setText(error ? QStringLiteral("导出失败") : QStringLiteral("已导出"));
  return !error;
}

}  // namespace vellora
