#pragma once

// Which fare a route is marked with: for a plain route the first row of the site's list (the
// site lists the cheapest first); for a route with options the cheapest of the flights that pass
// its filters, over all the dates it was searched on.

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/text.h"
#include "routes/route_options.h"
#include "search/result_page.h"

namespace vellora {

// The fare of a "￥680(4.5折)" text; none without a number above zero.
std::optional<double> FareOf(const Text& fare);

// The flights that count for a route with these options, in the site's order.
std::vector<FlightRow> PassingFlights(const std::vector<FlightRow>& flights,
                                      const RouteOptions& options);

// The index of the cheapest flight with a fare (the first of equal fares); none when no flight
// has one.
std::optional<std::size_t> CheapestFlight(const std::vector<FlightRow>& flights);

// The index of the flight that a route with these options is marked with, among the flights
// that count: the first for a plain route, whatever its fare; the cheapest with a fare for a
// route with options. None when there is no such flight.
std::optional<std::size_t> MarkedFlight(const std::vector<FlightRow>& counted,
                                        const RouteOptions& options);

}  // namespace vellora
