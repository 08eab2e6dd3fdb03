#pragma once

// The monitor's face in a program with windows, over the toolkit's controls as platform/ui sees
// them: the routes' cells in the monitor list, the latest flights, the status line, the tray's
// balloon and the alert sound. The window hands it its controls; the tests hand it theirs in
// memory.

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "monitor/monitor_context.h"
#include "platform/ui.h"

namespace vellora {

// Columns of the latest-flights list.
enum LatestFlightsColumn : int {
  kColumnFlightNumber = 0,  // the row's place, from 1
  kColumnFlight = 1,
  kColumnDeparture = 2,
  kColumnArrival = 3,
  kColumnFlightFare = 4,
};

// Appends the flight as the list's next row, numbered on from the rows already there.
void AppendFlightRow(ListView& list, const FlightRow& flight);

class ListFace final : public MonitorFace {
 public:
  struct Controls {
    ListView& monitor_list;    // 超级列表框_监控列表
    ListView& latest_flights;  // 超级列表框_最新10班信息
    Label& status_label;       // 透明标签_刷新状态
    TrayIcon& tray_icon;       // 托盘图标1
    SoundPlayer& sound_player;
    std::filesystem::path run_dir;  // where the alert sound is looked for first
  };
  // What the window does besides: the tooltips, the charts, the summary panel.
  struct Hooks {
    std::function<void(const Text& route_id)> route_recorded = {};
    std::function<void(const Text& route_id)> route_marked = {};
    std::function<void()> routes_reloaded = {};
  };

  explicit ListFace(Controls controls) : controls_(std::move(controls)) {}
  ListFace(Controls controls, Hooks hooks)
      : controls_(std::move(controls)), hooks_(std::move(hooks)) {}

  void ShowStatus(const Text& text) override;
  void ClearFlights() override;
  void ShowFlight(const FlightRow& flight) override;
  void ShowFare(int row, const Text& fare) override;
  void ShowMark(int row, const Text& mark) override;
  bool Alert(const Route& route, const std::vector<Text>& lines) override;
  void RouteRecorded(const Text& route_id) override;
  void RouteMarked(const Text& route_id) override;
  void RoutesReloaded() override;

 private:
  Controls controls_;
  Hooks hooks_;
};

}  // namespace vellora
