#include "monitor/monitor.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "monitor/route_search.h"
#include "monitor/verdict.h"
#include "routes/route_store.h"

namespace vellora {

void TrimWorkingSet() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void SearchListedRoute(MonitorContext& context, int row, bool naming_route) {
  // Rows a nested reload took away are skipped: nothing is searched, written or alerted.
  const Route* listed = context.routes.At(row);
  if (listed == nullptr) return;
  const Route route = *listed;
  // While the site is paused its routes are passed over: no request, no cell changes.
  if (SitePaused(context)) {
    context.face.ShowStatus(SitePausedText(context));
    context.pump.ProcessPendingEvents();
    return;
  }
  const RouteOutcome outcome = SearchRoute(context, route);
  // A refused search gives the route no fare and no mark.
  if (outcome.refused) {
    context.face.ShowStatus(SitePausedText(context));
  } else {
    ConcludeRoute(context, row, route, outcome, naming_route);
  }
  context.pump.ProcessPendingEvents();
}

void RunMonitorCycle(MonitorContext& context) {
  MonitorState& state = context.state;
  if (state.MonitorBusy != 0) return;
  state.MonitorBusy = 1;
  const int route_count = static_cast<int>(context.routes.Count());
  if (route_count == 0) {
    context.face.ShowStatus("状态:暂无航线"_gbk);
    state.MonitorBusy = 0;
    return;
  }
  // A history turned off by a fault tries its file again once a cycle.
  if (context.history != nullptr) context.history->ReopenIfOff(context.clock.Now());
  for (int row = 0; row < route_count; ++row) SearchListedRoute(context, row, false);
  context.face.ShowStatus(SitePaused(context) ? SitePausedText(context) : "状态:搜索航线完毕"_gbk);
  SayHistoryChange(context);
  state.MonitorBusy = 0;
}

void RefreshRoute(MonitorContext& context, int row) {
  const Route* listed = context.routes.At(row);
  if (listed == nullptr) return;
  const Route route = *listed;
  // A paused site is not asked, not even for one route.
  if (SitePaused(context)) {
    context.face.ShowStatus(SitePausedText(context));
    return;
  }
  // While spreading the timer waits for a route's moment: the pause starts from the interval.
  KeepSiteGuard(context);
  const RouteOutcome outcome = SearchRoute(context, route);
  if (!outcome.refused && (route.options.Any() || !route.unreadable_options.empty())) {
    NoteFare(context, route, outcome);
  }
  if (outcome.refused) {
    context.face.ShowStatus(SitePausedText(context));
  } else {
    if (outcome.best && context.routes.StillShows(row, route)) {
      context.face.ShowFare(row, outcome.best->lowestPrice);
    }
    context.face.ShowStatus("状态:"_gbk + outcome.status);
  }
  SayHistoryChange(context);
}

}  // namespace vellora
