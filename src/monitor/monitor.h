#pragma once

// The monitor: the cycle over every route with its alerts, and the manual refresh of one route.
// Runs on the GUI thread (or a program's only thread); the searches dispatch events while they
// wait, so any handler may run nested inside these. The timer that starts the cycles is the
// planner's (planner.h).

#include <filesystem>
#include <system_error>

#include "monitor/monitor_context.h"

namespace vellora {

// Searches every route, writes the lowest fare and the Y/N mark, alerts. Returns at once when a
// cycle is already running.
void RunMonitorCycle(MonitorContext& context);

// Searches the route of row `row` and writes its fare and mark, and alerts, as the cycle does
// for each route; with `naming_route` the status line names it. A paused site is passed over.
void SearchListedRoute(MonitorContext& context, int row, bool naming_route);

// The monitor list's double-click on row `row`: searches its route and writes its lowest fare,
// without a mark or an alert.
void RefreshRoute(MonitorContext& context, int row);

// Gives the memory freed by a cycle back to the system.
void TrimWorkingSet();

}  // namespace vellora
