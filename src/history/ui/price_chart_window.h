#pragma once

#include <QChartView>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <QWidget>
#include <functional>
#include <vector>

#include "history/history_store.h"

namespace vellora {

// The route a chart window shows.
struct ChartedRoute {
  Text route_id;
  Text departure;
  Text arrival;
  Text date;
  double target_price = 0;
};

// Reads the route's history, oldest first, each time the window shows it afresh.
using HistoryLoader = std::function<std::vector<SearchRecord>()>;

// Picks the file an export goes to; an empty path cancels. Tests replace the file dialog here.
using ExportFileChooser = std::function<QString(QWidget* parent, const QString& suggested)>;
ExportFileChooser& ExportFileChooserForTesting();

// 价格走势: the route's lowest fare over time, its target price as a line, the searches without
// fares marked on the time axis, and the lowest, highest and latest fare beneath.
class PriceChartWindow : public QWidget {
 public:
  PriceChartWindow(ChartedRoute route, HistoryLoader load);

  const Text& RouteId() const { return route_.route_id; }
  // Reads the history again and redraws.
  void Reload();
  // Writes the shown history as CSV to a file the user picks; false when nothing was written.
  bool Export();

 private:
  ChartedRoute route_;
  HistoryLoader load_;
  std::vector<SearchRecord> records_;
  QChartView* view_ = nullptr;
  QLineSeries* fares_ = nullptr;
  QLineSeries* target_ = nullptr;
  QScatterSeries* misses_ = nullptr;
  QDateTimeAxis* time_axis_ = nullptr;
  QValueAxis* fare_axis_ = nullptr;
  QLabel* empty_ = nullptr;
  QLabel* lowest_ = nullptr;
  QLabel* highest_ = nullptr;
  QLabel* latest_ = nullptr;
  QLabel* export_result_ = nullptr;
};

}  // namespace vellora
