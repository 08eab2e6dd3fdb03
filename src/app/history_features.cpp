#include "app/history_features.h"

#include <QAction>
#include <QSignalBlocker>
#include <algorithm>

#include "history/history_texts.h"
#include "notify/alert_settings.h"
#include "platform/files.h"
#include "platform/qt/qt_text.h"
#include "routes/route_options.h"
#include "routes/route_store.h"

namespace vellora {
namespace {

// The history keys a route by its id, cities and date.
RouteKey KeyOf(const Route& route) {
  return {route.id, route.from_city, route.to_city, route.date};
}

bool ChartShows(const PriceChart& chart, const RouteKey& route) { return chart.Route() == route; }

}  // namespace

std::string HistoryFeatures::KeyBytes(const RouteKey& route) {
  // GBK names hold no zero byte.
  return route.route_id.Bytes() + '\0' + route.departure.Bytes() + '\0' + route.arrival.Bytes() +
         '\0' + route.departure_date.Bytes();
}

HistoryFeatures::HistoryFeatures(QObject* parent, HistoryFeaturesContext context)
    : QObject(parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("HistoryFeatures"));
}

HistoryFeatures::~HistoryFeatures() {
  // The charts read the store, which goes with this object.
  for (const QPointer<PriceChart>& chart : charts_) delete chart.data();
}

void HistoryFeatures::Start() {
  context_.monitor_state.AlertOnlyOnNews = ReadAlertOnlyOnNews(context_.run_dir);
  if (!store_.Open(context_.run_dir / "history.db", context_.clock.Now())) {
    store_.TakeNotice();
    context_.status_label.SetText(HistoryPausedStatus(store_.Fault()));
  }
  RefreshHealth();
}

void HistoryFeatures::OnRouteRecorded(const Text& route_id) {
  OnRouteMarked(route_id);
  for (const QPointer<PriceChart>& chart : charts_) {
    if (chart && chart->RouteId() == route_id) chart->Reload();
  }
}

void HistoryFeatures::OnRouteMarked(const Text& route_id) {
  // Every route of that id reads its own rows again: only the one searched has new ones.
  for (const Route& route : context_.routes.All()) {
    if (route.id == route_id) ShowHealth(KeyOf(route));
  }
  ShowTrayTip();
}

void HistoryFeatures::RefreshHealth() {
  failing_.clear();
  blocked_.clear();
  for (const Route& route : context_.routes.All()) ShowHealth(KeyOf(route));
  ShowTrayTip();
}

void HistoryFeatures::ShowHealth(const RouteKey& route) {
  const FailingRun run = store_.FailingRunOf(route);
  const Text failing_tip = FailingRouteTip(run);
  Text tip = failing_tip;
  // A route with options tells where its fare came from, or that its filters left no flight;
  // the latter before the failing run it makes.
  const auto& notes = context_.monitor_state.FareNotes;
  if (const auto note = notes.find(route.route_id.Bytes()); note != notes.end()) {
    if (note->second.withheld && !tip.Empty()) {
      // An option that does not read holds the marks back: said first, the failures after.
      tip = note->second.tip + Text::FromGbk("\n") + failing_tip;
    } else if (note->second.filtered_out || tip.Empty()) {
      tip = note->second.tip;
    }
  }
  if (failing_tip.Empty() || run.blocked) {
    failing_.erase(KeyBytes(route));
  } else {
    failing_.insert(KeyBytes(route));
  }
  if (run.blocked) {
    blocked_.insert(KeyBytes(route));
  } else {
    blocked_.erase(KeyBytes(route));
  }
  const std::vector<Route>& routes = context_.routes.All();
  QTreeWidget* tree = context_.monitor_tree;
  for (int row = 0; row < tree->topLevelItemCount() && row < static_cast<int>(routes.size());
       ++row) {
    if (!(KeyOf(routes[static_cast<std::size_t>(row)]) == route)) continue;
    QTreeWidgetItem* item = tree->topLevelItem(row);
    for (int column = 0; column < tree->columnCount(); ++column) {
      item->setToolTip(column, ToQString(tip));
    }
  }
}

void HistoryFeatures::ShowTrayTip() {
  // Only routes still in the list count: a deleted route's history stays, its failures do not.
  int count = 0;
  bool blocked = false;
  for (const Route& listed : context_.routes.All()) {
    const std::string key = KeyBytes(KeyOf(listed));
    if (failing_.contains(key)) ++count;
    if (blocked_.contains(key)) blocked = true;
  }
  context_.tray_icon.SetTip(TrayTipWithFailures(count, blocked));
}

void HistoryFeatures::OpenChart(int row) {
  // The list may have been reloaded since the menu opened.
  const Route* listed = context_.routes.At(row);
  if (listed == nullptr) return;
  const RouteKey route = KeyOf(*listed);
  std::erase_if(charts_, [](const QPointer<PriceChart>& chart) { return chart.isNull(); });
  for (const QPointer<PriceChart>& chart : charts_) {
    if (ChartShows(*chart, route)) {
      chart->Reload();
      chart->raise();
      chart->activateWindow();
      return;
    }
  }
  if (!chart_library_) {
    chart_library_ = std::make_unique<PriceChartLibrary>(
        context_.chart_library.empty() ? FindPriceChartLibrary(ProgramDirectory())
                                       : context_.chart_library);
  }
  PriceChart* chart = chart_library_->NewChart(
      route, static_cast<double>(TextToInt(listed->target_price)),
      [this, route] { return store_.RouteHistory(route); },
      [this, route] { return store_.RouteHistoryAroundDate(route, kMaxFloatDays); },
      [this, route] { return store_.HasSearchesAroundDate(route, kMaxFloatDays); });
  if (chart == nullptr) {
    context_.status_label.SetText("状态:价格走势无法打开,程序文件不全"_gbk);
    return;
  }
  charts_.emplace_back(chart);
  chart->show();
}

QAction* HistoryFeatures::AddAlertSettingItem(QMenu* tray_menu) {
  auto* item = new QAction(QStringLiteral("仅在降价时提醒"), tray_menu);
  item->setObjectName(QStringLiteral("仅在降价时提醒"));
  item->setCheckable(true);
  item->setChecked(ReadAlertOnlyOnNews(context_.run_dir));
  const QList<QAction*> actions = tray_menu->actions();
  tray_menu->insertAction(actions.isEmpty() ? nullptr : actions.back(), item);
  connect(item, &QAction::toggled, this, [this, item](bool on) {
    if (!WriteAlertOnlyOnNews(context_.run_dir, on)) {
      context_.monitor_state.AlertOnlyOnNews = on;
      return;
    }
    // The item and the cycle follow what settings.dat holds, which is what the next start reads.
    const bool stored = ReadAlertOnlyOnNews(context_.run_dir);
    context_.monitor_state.AlertOnlyOnNews = stored;
    const QSignalBlocker quiet(item);
    item->setChecked(stored);
    context_.status_label.SetText("状态:提醒设置无法保存"_gbk);
  });
  return item;
}

}  // namespace vellora
