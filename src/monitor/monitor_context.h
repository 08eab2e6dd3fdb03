#pragma once

// What the monitor's rooms share: the face it shows its work on, its share of the program-wide
// state and the context a face hands over. The rooms are route_search (a route's search on all
// its dates, giving an outcome), verdict (the outcome made into cells, marks, alerts and notes)
// and planner (the timer: interval, quiet hours, the day's rollover, spreading); monitor.h runs
// them as the cycle and the double-click.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "notify/channel_deliveries.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "routes/route.h"
#include "routes/route_store.h"
#include "search/result_page.h"
#include "search/search_settings.h"
#include "search/spread_round.h"

namespace vellora {

// Where the monitor shows its work. The window shows it in its lists, its status line, its tray
// and its player; a program without a display writes it out. Every call comes on the thread
// that runs the monitor, and a call may dispatch events.
class MonitorFace {
 public:
  virtual ~MonitorFace() = default;
  // 透明标签_刷新状态.
  virtual void ShowStatus(const Text& text) = 0;
  // 超级列表框_最新10班信息: emptied before each search; each flight appended as it comes.
  virtual void ClearFlights() = 0;
  virtual void ShowFlight(const FlightRow& flight) = 0;
  // The route of row `row` of the routes (its lowest-fare and below-target cells).
  virtual void ShowFare(int row, const Text& fare) = 0;
  virtual void ShowMark(int row, const Text& mark) = 0;
  // A bargain of `route`, told in `lines`. False when the route's alert mode asks for no alert
  // (nor then do the channels get it).
  virtual bool Alert(const Route& route, const std::vector<Text>& lines) = 0;
  // A search of the route went into the history.
  virtual void RouteRecorded(const Text& route_id) = 0;
  // Where a route with options had its fare from may have changed: its row's tooltip.
  virtual void RouteMarked(const Text& route_id) = 0;
  // The day rolled over and the routes were loaded again.
  virtual void RoutesReloaded() = 0;
};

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

// What a route's search found over its dates so far.
struct RouteOutcome {
  Text status;                    // the status text of its first date's first page
  int searched_dates = 0;         // how many of its dates were searched
  bool refused = false;           // the site refused one of them; the dates after it are not asked
  bool listed_flights = false;    // some date listed flights, counted or not
  std::optional<FlightRow> best;  // the flight the route is marked with
  Text best_date;
  std::vector<FlightRow> best_date_flights;  // that date's flights that count
};

// The place of a search of a spread round: the route (its id, and how many routes of the same
// id come before it, as a hand-written data.dat may repeat a section), and the date it searches
// with its place among the route's dates as they were when the round started, so that a date
// dropping out at midnight moves no other one.
struct SpreadSearchId {
  Text route_id;
  int occurrence = 0;
  std::size_t index = 0;
  std::size_t count = 1;
  Text date;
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
  SpreadRound<SpreadSearchId> Spread;         // spread searching: this interval's moments
  std::map<std::string, FareNote> FareNotes;  // by route id, for routes with options, this run
  // Spread searching searches a route's dates at moments of their own: what came so far, by
  // the route's id and occurrence.
  std::map<std::pair<std::string, int>, RouteOutcome> SpreadDates;
};

// What the monitor works with, handed over by a face.
struct MonitorContext {
  MonitorState& state;
  MonitorFace& face;
  RouteList& routes;  // the routes of data.dat, as the last load left them
  // 时钟_定时刷新 and the stored refresh interval behind it, in minutes (0: none).
  Timer& refresh_timer;
  const std::int32_t& refresh_minutes;
  EventPump& pump;
  const Clock& clock;
  const RouteStore& route_store;  // MainRouteStore
  std::filesystem::path run_dir;
  HistoryStore* history = nullptr;    // none: searches are not recorded
  AlertChannels* channels = nullptr;  // none: alerts stay on this desktop
};

inline constexpr int kAlertBalloonTimeoutMs = 30000;
// A price counts as found above this, and as over the target when it passes it by more.
inline constexpr double kPriceTolerance = 1e-7;

}  // namespace vellora
