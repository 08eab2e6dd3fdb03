#pragma once

// The price chart window as the rest of the program sees it. The window itself, on Qt Charts and
// the OpenGL libraries that come with it, is a library of its own (price_chart_module.cpp) that
// the program loads when the user first opens a chart: a program that never shows one neither
// maps those libraries nor spends its start-up on them.

#include <QLibrary>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "history/history_store.h"

namespace vellora {

// Reads the route's history, oldest first, each time the window shows it afresh. A window has
// two: the route's own date's searches, and those of its id and cities on the days around that
// date, which a route whose date floats searches too.
using HistoryLoader = std::function<std::vector<SearchRecord>()>;
// Whether the route has searches on the days around its date. Asked at each reload, so that the
// window reads those searches, many more than its own date's, only while they are shown.
using HistoryProbe = std::function<bool()>;

// 价格走势: one route's lowest fares over time, with its own window.
class PriceChart : public QWidget {
 public:
  using QWidget::QWidget;
  virtual const Text& RouteId() const = 0;
  virtual const RouteKey& Route() const = 0;
  // Reads the history again and redraws.
  virtual void Reload() = 0;
  // Writes the shown history as CSV to a file the user picks; false when nothing was written.
  virtual bool Export() = 0;
};

// The chart library's entry point, by this name: a new chart window, not yet shown.
using NewPriceChartFunction = PriceChart* (*)(const RouteKey& route, double target_price,
                                              HistoryLoader load, HistoryLoader load_around,
                                              HistoryProbe has_around);
inline constexpr char kNewPriceChartSymbol[] = "vellora_new_price_chart";
// The library's other entry point, by this name: the build it comes from. A library of another
// build is refused, as the program and its windows share C++ types.
using PriceChartBuildIdFunction = const char* (*)();
inline constexpr char kPriceChartBuildIdSymbol[] = "vellora_price_chart_build_id";
// The build this program comes from.
const char* ProgramBuildId();
// The library's file name, beside the program or in the installed library directory.
inline constexpr char kPriceChartLibraryName[] = "vellora-price-chart.so";

// The chart library for a program in `program_dir`: beside it (a build, or a program copied
// together with its library), else `installed_dir` (relative to `program_dir`, as a package
// lays it out). Empty when neither holds it.
std::filesystem::path FindPriceChartLibrary(const std::filesystem::path& program_dir,
                                            std::string_view installed_dir);
// The same with the directory `cmake --install` puts it in.
std::filesystem::path FindPriceChartLibrary(const std::filesystem::path& program_dir);

// Loads the chart library on first use and keeps it loaded: its windows' code lives in it.
class PriceChartLibrary {
 public:
  explicit PriceChartLibrary(std::filesystem::path path) : path_(std::move(path)) {}
  // A new chart window, or nullptr when the library is missing, is not the program's or comes
  // from another build.
  PriceChart* NewChart(const RouteKey& route, double target_price, HistoryLoader load,
                       HistoryLoader load_around = {}, HistoryProbe has_around = {});

 private:
  std::filesystem::path path_;
  QLibrary library_;
  NewPriceChartFunction new_chart_ = nullptr;
  bool tried_ = false;
};

}  // namespace vellora
