#pragma once

// The verdict on a route's outcome: its row's lowest fare and Y/N mark, the alert with the
// channels, the note on where a route with options had its fare from, and the news rules that
// keep an alert from coming twice for the same bargain.

#include "monitor/monitor_context.h"
#include "routes/route.h"

namespace vellora {

// The end of a route's search in a cycle or a spread round: where a route with options had its
// fare from, the status line (the count of its first page; with `naming_route`, after the
// route), and the route's fare, mark and alert, unless row `row` no longer shows the route.
void ConcludeRoute(MonitorContext& context, int row, const Route& route,
                   const RouteOutcome& outcome, bool naming_route);

// Keeps where the route's fare came from, and which of its options do not read, for its row's
// tooltip, and tells the face.
void NoteFare(MonitorContext& context, const Route& route, const RouteOutcome& outcome);

// Whether a route marked "Y" alerts when alerts come only on news: it was not "Y" at its
// previous search, or its fare is below that of its last alert.
bool AlertsOnNews(const AlertMemory& previous, double fare);
// The same rule for the alert channels, against the fare of the last alert sent to them: a
// phone must not buzz at every cycle for the same fare.
bool NewsForChannels(const AlertMemory& previous, double fare);

// The time as hh:mm:ss: 09:05:03.
Text ClockText(const LocalDateTime& now);

}  // namespace vellora
