#pragma once

// The monitor's controls in memory, the sample site's route settings and the history file: what
// the monitor's tests work with.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "monitor/monitor.h"
#include "routes/route_store.h"
#include "sample_site.h"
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

// The monitor's controls in memory, with a route list of the given route ids (北京-上海 each).
struct Monitor {
  explicit Monitor(const std::filesystem::path& dir) : run_dir(dir) {}

  void AddRoute(const std::string& id, const std::string& target = "99999") {
    const int row = monitor_list.AppendRow(U(id));
    monitor_list.SetCell(row, kColumnFromCity, U("北京"));
    monitor_list.SetCell(row, kColumnToCity, U("上海"));
    monitor_list.SetCell(row, kColumnDate, U("2013-01-20"));
    monitor_list.SetCell(row, kColumnTargetPrice, U(target));
    monitor_list.SetCell(row, kColumnAlertMode, U("气泡"));
  }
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
  MemoryTrayIcon tray;
  MemorySoundPlayer sound;
  ManualEventPump pump;
  FixedClock clock;  // 2013-1-11 09:05:03
  RouteStore store{clock, pump};
  HistoryStore history;
  std::vector<Text> recorded;
  MonitorContext context{state,    monitor_list,
                         latest,   status,
                         timer,    tray,
                         sound,    pump,
                         clock,    store,
                         run_dir,  nullptr,
                         &history, [this](const Text& id) {
                           recorded.push_back(id); }};
};

}  // namespace vellora::testing
