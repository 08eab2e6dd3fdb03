#pragma once

#include <QChartView>
#include <QCheckBox>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <QWidget>
#include <vector>

#include "history/history_store.h"
#include "history/lowest_over_dates.h"
#include "history/ui/price_chart.h"

namespace vellora {

// Picks the file an export goes to; an empty path cancels. Tests replace the file dialog here.
using ExportFileChooser = std::function<QString(QWidget* parent, const QString& suggested)>;
ExportFileChooser& ExportFileChooserForTesting();

// 价格走势: the route's lowest fare over time, its target price as a line, the searches without
// fares marked on the time axis, and the lowest, highest and latest fare beneath. A route with
// searches of other dates around its own may show instead the lowest fare over those dates, one
// point per search cycle (最低(浮动)); the export keeps to the own date's searches.
class PriceChartWindow : public PriceChart {
 public:
  // Without `has_around` the searches around the date are read at every reload to tell.
  PriceChartWindow(RouteKey route, double target_price, HistoryLoader load,
                   HistoryLoader load_around = {}, HistoryProbe has_around = {});

  const Text& RouteId() const override { return route_.route_id; }
  const RouteKey& Route() const override { return route_; }
  void Reload() override;
  bool Export() override;

 private:
  // Draws the own date's searches, or the lowest over the dates when that is chosen.
  void Draw();
  // Reads and folds the searches around the date.
  void LoadAround();
  // The chart with its series and axes, which it owns; the series and axes are kept as members.
  QChart* MakeChart(const QFont& font);

  RouteKey route_;
  double target_price_;
  HistoryLoader load_;
  HistoryLoader load_around_;
  HistoryProbe has_around_;
  std::vector<SearchRecord> records_;
  bool other_dates_ = false;  // the route has searches around its date
  bool around_loaded_ = false;
  LowestOverDates around_;                  // read only while 最低(浮动) is chosen
  QCheckBox* lowest_over_dates_ = nullptr;  // shown only for a route with other dates' searches
  QChartView* view_ = nullptr;
  QLineSeries* fares_ = nullptr;
  QLineSeries* target_ = nullptr;
  QScatterSeries* misses_ = nullptr;
  QScatterSeries* refused_ = nullptr;  // searches the site refused; shown only when there are any
  QDateTimeAxis* time_axis_ = nullptr;
  QValueAxis* fare_axis_ = nullptr;
  QLabel* empty_ = nullptr;
  QLabel* lowest_ = nullptr;
  QLabel* highest_ = nullptr;
  QLabel* latest_ = nullptr;
  QLabel* export_result_ = nullptr;
};

}  // namespace vellora
