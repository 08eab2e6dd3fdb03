#include "monitor/planner.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "monitor/monitor.h"
#include "monitor/route_search.h"
#include "monitor/verdict.h"
#include "routes/route_options.h"
#include "routes/route_store.h"

namespace vellora {

namespace {

// The row that shows the route of `search`; -1 when none does.
int RowOfRoute(const RouteList& routes, const SpreadSearchId& search) {
  int seen = 0;
  for (int row = 0; row < static_cast<int>(routes.Count()); ++row) {
    if (routes.At(row)->id != search.route_id) continue;
    if (seen++ == search.occurrence) return row;
  }
  return -1;
}

// Whether `date` is one of the route's dates, whichever day it is: a route edited since the
// round started is not searched on the dates of what it was.
bool IsDateOfRoute(const Route& route, const Text& date) {
  const std::vector<Text> dates = DatesOf(route, kEarliestDateTime);
  return std::find(dates.begin(), dates.end(), date) != dates.end();
}

// One search of a spread round. A route with options is concluded at its last date, from
// what its dates found; one whose dates did not all come this round is not.
void SpreadSearch(MonitorContext& context, const SpreadSearchId& search) {
  // A route deleted since the round started has no moment.
  const int row = RowOfRoute(context.routes, search);
  if (row < 0) return;
  const Route route = *context.routes.At(row);
  if (!route.options.Any()) {
    if (search.index == 0) SearchListedRoute(context, row, true);
    return;
  }
  if (!IsDateOfRoute(route, search.date)) return;
  const std::pair<std::string, int> key{search.route_id.Bytes(), search.occurrence};
  std::map<std::pair<std::string, int>, RouteOutcome>& pending = context.state.SpreadDates;
  if (search.index == 0) pending[key] = {};
  RouteOutcome& dated = pending[key];
  if (SitePaused(context)) dated.refused = true;
  if (!dated.refused) SearchRouteOn(context, route, search.date, dated);
  const bool last = search.index + 1 == search.count;
  const RouteOutcome found = dated;
  if (last) pending.erase(key);
  if (found.refused) {
    context.face.ShowStatus(SitePausedText(context));
  } else if (!last) {
    context.face.ShowStatus("状态:"_gbk + route.Cities() + Text::FromGbk(" ") + search.date +
                            Text::FromGbk(" ") + found.status);
  } else if (found.searched_dates == static_cast<int>(search.count)) {
    ShowCountedFlights(context, found);
    // A row that moved meanwhile is found again.
    ConcludeRoute(context, RowOfRoute(context.routes, search), route, found, true);
  }
  context.pump.ProcessPendingEvents();
}

// A tick of spread searching: the route whose moment has come is searched, and the next
// route's moment is returned as the timer's period until then.
int SpreadTick(MonitorContext& context, int interval_ms) {
  MonitorState& state = context.state;
  SpreadRound<SpreadSearchId>& round = state.Spread;
  const std::chrono::milliseconds interval(interval_ms);
  if (context.routes.Empty()) {
    round.Reset();
    context.face.ShowStatus("状态:暂无航线"_gbk);
    return interval_ms;
  }
  auto now = context.clock.SteadyNow();
  if (!round.Started() || round.Interval() != interval) {
    state.SpreadDates.clear();
    round.Start(now, interval, SpreadSearches(context));
  }
  round.CatchUp(now);
  // A tick that came early (a coarse timer) only waits on.
  if (now >= round.NextDue()) {
    // A history turned off by a fault tries its file again once a round.
    if (round.AtFirst() && context.history != nullptr) {
      context.history->ReopenIfOff(context.clock.Now());
    }
    const SpreadSearchId search = round.NextSearch();
    round.Advance();
    state.MonitorBusy = 1;
    SpreadSearch(context, search);
    SayHistoryChange(context);
    state.MonitorBusy = 0;
    if (round.Finished()) {
      state.SpreadDates.clear();
      round.Start(round.End(), interval, SpreadSearches(context));
      TrimWorkingSet();
    }
    now = context.clock.SteadyNow();
  }
  if (!round.Started()) return interval_ms;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(round.NextDue() - now);
  return static_cast<int>(std::clamp<std::int64_t>(wait.count(), 1, interval_ms));
}

}  // namespace

std::vector<SpreadSearchId> SpreadSearches(const MonitorContext& context) {
  std::vector<SpreadSearchId> searches;
  std::map<std::string, int> seen;
  for (const Route& route : context.routes.All()) {
    const int occurrence = seen[route.id.Bytes()]++;
    const std::vector<Text> dates = DatesOf(route, context.clock.Now());
    for (std::size_t date = 0; date < dates.size(); ++date) {
      searches.push_back({route.id, occurrence, date, dates.size(), dates[date]});
    }
  }
  return searches;
}

void OnRefreshTimer(MonitorContext& context) {
  MonitorState& state = context.state;
  // The interval is the stored one; the timer may be waiting for a tick set here (the end of
  // quiet hours, a spread route's moment).
  const int interval_ms = RefreshPeriodMs(context.refresh_minutes);
  context.refresh_timer.SetPeriod(0);
  const Text today = TodayText(context.clock.Now());
  if (state.LastRefreshDate.Empty()) {
    state.LastRefreshDate = today;
  } else if (today != state.LastRefreshDate) {
    state.LastRefreshDate = today;
    context.route_store.LoadRoutes(context.run_dir / "data.dat", context.routes);
    context.face.RoutesReloaded();
  }
  // No searching in quiet hours. Timers stand still while the machine sleeps and the wall clock
  // may jump (a change, DST), so no tick waits longer than an interval and each looks again; the
  // last comes at their end.
  if (state.Search.quiet && InQuietHours(*state.Search.quiet, context.clock.Now())) {
    context.face.ShowStatus(QuietHoursStatus(*state.Search.quiet));
    // Spread searching starts a round afresh when they end.
    state.Spread.Reset();
    const int to_end_ms =
        std::max(1000, SecondsToQuietEnd(*state.Search.quiet, context.clock.Now()) * 1000);
    context.refresh_timer.SetPeriod(interval_ms > 0 ? std::min(to_end_ms, interval_ms) : to_end_ms);
    return;
  }
  KeepSiteGuard(context);
  if (state.Search.spread && interval_ms > 0 && state.MonitorBusy == 0) {
    context.refresh_timer.SetPeriod(SpreadTick(context, interval_ms));
    return;
  }
  state.Spread.Reset();
  RunMonitorCycle(context);
  TrimWorkingSet();
  // An editor save during the cycle re-armed the timer; the interval we found on entry wins.
  context.refresh_timer.SetPeriod(interval_ms);
}

}  // namespace vellora
