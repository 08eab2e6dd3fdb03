#pragma once

// A route's search: on each of its dates, one after another, with the flights shown as they
// come and each search recorded in the history, giving the route's outcome. A plain route is
// searched on its own date and counts every flight; a route with options on the days around it
// too, counting the flights its filters let through.

#include <vector>

#include "monitor/monitor_context.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "routes/route.h"

namespace vellora {

// The dates the route is searched on: its own date for a plain route; with options, its own
// and the days around it that lie after `today`.
std::vector<Text> DatesOf(const Route& route, const LocalDateTime& today);

// Searches the route on `date`, one of its dates, and folds what counts into `outcome`; the
// search goes into the history under that date with the flights that count.
void SearchRouteOn(MonitorContext& context, const Route& route, const Text& date,
                   RouteOutcome& outcome);

// Searches the route on all its dates; a site that refuses, or is paused, is not asked for the
// dates after it. A route with options then shows the flights that count of its cheapest date.
RouteOutcome SearchRoute(MonitorContext& context, const Route& route);

// The latest-flights list shows the flights that count of the route's cheapest date.
void ShowCountedFlights(MonitorContext& context, const RouteOutcome& outcome);

// Whether the search host is left alone now: it refused to answer a while ago; and the status
// text that says until when.
bool SitePaused(const MonitorContext& context);
Text SitePausedText(const MonitorContext& context);

// The site's guard as the settings and the refresh interval ask: a site that blocks is paused
// for an interval when it does not say how long; the budget of requests a minute is the one the
// settings ask for.
void KeepSiteGuard(MonitorContext& context);

// Once when the history goes off for a fault, and once when it is back.
void SayHistoryChange(MonitorContext& context);

}  // namespace vellora
