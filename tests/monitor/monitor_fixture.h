#pragma once

// The monitor's controls in memory, the sample site's route settings and the history file: what
// the monitor's tests work with.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "history/history_store.h"
#include "monitor/list_face.h"
#include "monitor/monitor.h"
#include "monitor/planner.h"
#include "monitor/verdict.h"
#include "routes/route_options.h"
#include "routes/route_store.h"
#include "sample_site.h"
#include "support/monitor_rig.h"
#include "support/ui_memory.h"

namespace vellora::testing {

using sample_site::RouteSettings;
using sample_site::SiteMode;

inline Text U(const std::string& utf8) { return Text::FromUtf8(utf8); }

inline RouteSettings Settings(int flights, SiteMode mode = SiteMode::kNormal) {
  RouteSettings settings;
  settings.flights = flights;
  settings.mode = mode;
  return settings;
}

// A route 北京-上海 on 2013-01-20 that alerts by balloon.
inline Route PlainRoute(const std::string& id, const std::string& target = "99999") {
  return {.id = U(id),
          .from_city = U("北京"),
          .to_city = U("上海"),
          .date = U("2013-01-20"),
          .target_price = U(target),
          .alert_mode = U("气泡")};
}

// Lists `routes` instead of what the list held, as a nested reload does.
inline void Relist(RouteList& list, std::vector<Route> routes) {
  list.Clear();
  for (Route& route : routes) list.Append(std::move(route));
}

// Lists the routes again with row `row` changed by `edit`, as a reload after an edit does.
inline void EditListed(RouteList& list, int row, const std::function<void(Route&)>& edit) {
  std::vector<Route> routes = list.All();
  edit(routes.at(static_cast<std::size_t>(row)));
  Relist(list, std::move(routes));
}

// Takes the route's options from data.dat again, as the window does once 航线选项 saved them.
inline void TakeOptions(RouteList& list, const std::filesystem::path& data, const Text& id) {
  const StoredRouteOptions stored = ReadRouteOptions(data, id);
  list.SetOptions(id, stored.options, stored.ignored_keys);
}

// The monitor's controls in memory, with a route list of the given route ids (北京-上海 each).
struct Monitor {
  explicit Monitor(const std::filesystem::path& dir) : run_dir(dir) { context.history = &history; }

  void AddRoute(const std::string& id, const std::string& target = "99999") {
    routes.Append(PlainRoute(id, target));
  }
  // Loads the routes of data.dat in the run directory, as a start or the day's rollover does.
  void LoadRoutes() { store.LoadRoutes(run_dir / "data.dat", routes); }
  int Said(const Text& text) const {
    const auto history = status.History();
    return static_cast<int>(std::count(history.begin(), history.end(), text));
  }
  // Status lines about the history file.
  int SaidAboutHistory() const {
    const auto history = status.History();
    return static_cast<int>(std::count_if(history.begin(), history.end(), [](const Text& text) {
      return text.ToUtf8().rfind("状态:历史记录", 0) == 0;
    }));
  }
  std::size_t Rows(const std::string& id) {
    return history.RouteHistory({U(id), U("北京"), U("上海"), U("2013-01-20")}).size();
  }

  std::filesystem::path run_dir;
  MonitorState state;
  MemoryListView monitor_list{8};
  MemoryListView latest{5};
  MemoryLabel status;
  MemoryTimer timer{300000};
  std::int32_t refresh_minutes = 5;
  MemoryTrayIcon tray;
  MemorySoundPlayer sound;
  ManualEventPump pump;
  FixedClock clock;  // 2013-1-11 09:05:03
  RouteStore store{clock, pump};
  HistoryStore history;
  std::vector<Text> recorded;
  ListRig rig{state, {monitor_list, latest, status, tray, sound, run_dir},
              timer, refresh_minutes,
              pump,  clock,
              store, {.route_recorded = [this](const Text& id) { recorded.push_back(id); }}};
  RouteList& routes = rig.routes;
  MonitorContext& context = rig.context;
};

}  // namespace vellora::testing
