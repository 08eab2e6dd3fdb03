#pragma once

// The main window's share of the search history: the store behind the monitor, the price chart
// windows, the health of routes that keep failing (row tooltips and the tray tip), and the tray
// menu's alert setting.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "history/ui/price_chart.h"
#include "monitor/monitor_context.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "routes/route.h"

namespace vellora {

struct HistoryFeaturesContext {
  QTreeWidget* monitor_tree;  // 超级列表框_监控列表, for the rows' tooltips
  const RouteList& routes;    // what it shows
  Label& status_label;
  TrayIcon& tray_icon;
  MonitorState& monitor_state;
  const Clock& clock;
  std::filesystem::path run_dir;
  // The chart library; empty: beside the program, else where the package installs it.
  std::filesystem::path chart_library = {};
};

class HistoryFeatures : public QObject {
 public:
  HistoryFeatures(QObject* parent, HistoryFeaturesContext context);
  ~HistoryFeatures() override;
  HistoryFeatures(const HistoryFeatures&) = delete;
  HistoryFeatures& operator=(const HistoryFeatures&) = delete;

  // Opens history.db (a file that cannot be used is said on the status line), reads the alert
  // setting and marks the routes that keep failing.
  void Start();
  HistoryStore* Store() { return &store_; }
  // After each recorded search: the route's health, and its chart when open.
  void OnRouteRecorded(const Text& route_id);
  // After a route with options got its fare: its rows' tooltips.
  void OnRouteMarked(const Text& route_id);
  // Re-reads every listed route's health, as after the list was reloaded.
  void RefreshHealth();
  // 价格走势 for the route in monitor-list row `row`; one window per route. Without the chart
  // library the status line says so.
  void OpenChart(int row);
  // 仅在降价时提醒, checkable, inserted before the menu's last item.
  QAction* AddAlertSettingItem(QMenu* tray_menu);
  const std::vector<QPointer<PriceChart>>& Charts() const { return charts_; }

 private:
  void ShowHealth(const RouteKey& route);
  void ShowTrayTip();
  static std::string KeyBytes(const RouteKey& route);

  HistoryFeaturesContext context_;
  HistoryStore store_;
  std::set<std::string> failing_;                     // route keys, as GBK bytes
  std::set<std::string> blocked_;                     // routes whose latest search the site refused
  std::unique_ptr<PriceChartLibrary> chart_library_;  // loaded on the first chart
  std::vector<QPointer<PriceChart>> charts_;
};

}  // namespace vellora
