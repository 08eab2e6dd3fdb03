#pragma once

// The monitor: the timed cycle over every route with its alerts, and the manual refresh of the
// selected route. Runs on the GUI thread; the searches dispatch window events while they wait,
// so any handler may run nested inside these.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "history/history_store.h"
#include "notify/channel_deliveries.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "routes/route_store.h"
#include "search/result_page.h"
#include "search/search_settings.h"
#include "search/spread_round.h"

namespace vellora {

// What the cycle remembers of a route's alerts, so it can tell a new bargain from an old one.
struct AlertMemory {
  bool was_y = false;  // marked "Y" at its last cycle search that gave a fare with a number
  std::optional<double> last_alert_fare;    // the fare of its last alert
  std::optional<double> last_channel_fare;  // the fare of its last alert a channel took
};

// Where the fare of a route with options came from, or which of its options do not read, for
// its row's tooltip.
struct FareNote {
  Text tip;
  bool filtered_out = false;  // the site listed flights, and the route's filters left none
  bool withheld = false;      // an option does not read: the fare is shown, not marked or alerted
};

// What the searches of a route with options found over its dates so far.
struct DatedSearch {
  Text status;                    // the status text of its first date's first page
  int searched_dates = 0;         // how many of its dates were searched
  bool refused = false;           // the site refused one of them; the dates after it are not asked
  bool listed_flights = false;    // some date listed flights, counted or not
  std::optional<FlightRow> best;  // the cheapest flight that counts (its fare has a number)
  Text best_date;
  std::vector<FlightRow> best_date_flights;  // that date's flights that count
};

// The monitor's share of the program-wide state.
struct MonitorState {
  std::int32_t MonitorBusy = 0;  // 1 exactly while a cycle (or a spread search) runs
  Text LastRefreshDate;          // TodayText of the last tick; empty before the first
  bool AlertOnlyOnNews = false;  // the tray menu's 仅在降价时提醒, kept in settings.dat
  // By route id, cities and date (their GBK bytes), as the history keys a route; this run.
  std::map<std::string, AlertMemory> AlertMemories;
  SiteGuard Site;         // the search host's pause after it refused to answer, this run
  SearchSettings Search;  // settings.dat's [Search]: quiet hours and the rest
  SpreadRound Spread;     // spread searching: this interval's moments of the routes
  std::map<std::string, FareNote> FareNotes;  // by route id, for routes with options, this run
  // Spread searching searches a route's dates at moments of their own: what came so far, by
  // the route's place in the round.
  std::map<std::string, DatedSearch> SpreadDates;
  // A tick the monitor set itself (the end of quiet hours, a spread route's moment): the period
  // it was given, and the refresh interval behind it.
  int OwnTickMs = 0;
  int IntervalBehindOwnTick = 0;
};

// The controls and services the monitor works with, handed over by the main window.
struct MonitorContext {
  MonitorState& state;
  ListView& monitor_list;    // 超级列表框_监控列表
  ListView& latest_flights;  // 超级列表框_最新10班信息
  Label& status_label;       // 透明标签_刷新状态
  Timer& refresh_timer;      // 时钟_定时刷新
  TrayIcon& tray_icon;       // 托盘图标1
  SoundPlayer& sound_player;
  EventPump& pump;
  const Clock& clock;
  const RouteStore& route_store;  // MainRouteStore
  std::filesystem::path run_dir;
  std::function<void()> refresh_route_summary;  // RefreshRouteSummary of the main window
  HistoryStore* history = nullptr;              // none: searches are not recorded
  std::function<void(const Text& route_id)> on_route_recorded = {};  // after each recorded search
  AlertChannels* channels = nullptr;  // none: alerts stay on this desktop
  // After a route with options got its fare (or lost it): its row's tooltip may change.
  std::function<void(const Text& route_id)> on_route_marked = {};
};

inline constexpr int kAlertBalloonTimeoutMs = 30000;
// A price counts as found above this, and as over the target when it passes it by more.
inline constexpr double kPriceTolerance = 1e-7;

// The time as hh:mm:ss: 09:05:03.
Text ClockText(const LocalDateTime& now);

// The refresh timer's handler: the day-rollover reload, the cycle, the trim, with the timer
// stopped meanwhile and given back the period it had on entry. In quiet hours it searches
// nothing and sets the next tick an interval on, or at their end when that is sooner; with
// spreading on, it searches the route whose moment has come and sets the next tick at the next
// route's.
void OnRefreshTimer(MonitorContext& context);

// Searches every route of the monitor list, writes the lowest fare and the Y/N mark, alerts.
// Returns at once when a cycle is already running.
void RunMonitorCycle(MonitorContext& context);

// The monitor list's double-click: searches the selected route and writes its lowest fare,
// without a mark or an alert.
void RefreshSelectedRoute(MonitorContext& context);

// Gives the memory freed by a cycle back to the system.
void TrimWorkingSet();

// Whether a route marked "Y" alerts when alerts come only on news: it was not "Y" at its
// previous search, or its fare is below that of its last alert.
bool AlertsOnNews(const AlertMemory& previous, double fare);
// The same rule for the alert channels, against the fare of the last alert sent to them: a
// phone must not buzz at every cycle for the same fare.
bool NewsForChannels(const AlertMemory& previous, double fare);

// settings.dat's [Alert] only_on_news, beside data.dat.
bool ReadAlertOnlyOnNews(const std::filesystem::path& run_dir);
std::error_code WriteAlertOnlyOnNews(const std::filesystem::path& run_dir, bool on);

}  // namespace vellora
