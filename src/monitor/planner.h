#pragma once

// The planner owns the refresh timer: it starts the cycles at the refresh interval, keeps quiet
// hours, reloads the routes when the day rolls over, and with spreading on gives each search of
// a round its own moment in the interval.

#include <vector>

#include "monitor/monitor_context.h"

namespace vellora {

// The refresh timer's handler: the day-rollover reload, the cycle, the trim, with the timer
// stopped meanwhile and given back the refresh interval afterwards. In quiet hours it searches
// nothing and sets the next tick an interval on, or at their end when that is sooner; with
// spreading on, it searches the route whose moment has come and sets the next tick at the next
// route's.
void OnRefreshTimer(MonitorContext& context);

// The searches of a spread round over the routes: one a route, or one for each date of a route
// with options.
std::vector<SpreadSearchId> SpreadSearches(const MonitorContext& context);

}  // namespace vellora
