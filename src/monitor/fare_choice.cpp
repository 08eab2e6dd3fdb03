/*
 * Reads a fare number out of the site's fare text and chooses which flight a route is marked with.
 * PassingFlights keeps the flights that pass a route's filters, and MarkedFlight then picks from
 * them: the cheapest with a fare when the route has options, else the first row.
 */
#include "monitor/fare_choice.h"

#include <cmath>

#include "monitor/monitor_context.h"

namespace vellora {

std::optional<double> FareOf(const Text& fare) {
  // For "￥680(4.5折)", the text between "￥" and "(" is "680".
  const Text price_text = TextBetween(fare, "￥"_gbk, Text::FromGbk("("));
  const double price = TextToNumber(price_text);
  // An empty text, or a number within kPriceTolerance of zero, gives no fare.
  if (price_text.Empty() || std::fabs(price) <= kPriceTolerance) return std::nullopt;
  return price;
}

std::vector<FlightRow> PassingFlights(const std::vector<FlightRow>& flights,
                                      const RouteOptions& options) {
  std::vector<FlightRow> passing;
  for (const FlightRow& flight : flights) {
    if (PassesFilters(options, flight.flight, flight.departure)) passing.push_back(flight);
  }
  return passing;
}

std::optional<std::size_t> CheapestFlight(const std::vector<FlightRow>& flights) {
  std::optional<std::size_t> cheapest;
  std::optional<double> lowest;
  for (std::size_t i = 0; i < flights.size(); ++i) {
    const std::optional<double> fare = FareOf(flights[i].lowestPrice);
    // A later fare replaces the current one only if it is lower by more than kPriceTolerance, so
    // near-equal fares keep the earlier index.
    if (fare && (!lowest || *fare < *lowest - kPriceTolerance)) {
      cheapest = i;
      lowest = fare;
    }
  }
  return cheapest;
}

std::optional<std::size_t> MarkedFlight(const std::vector<FlightRow>& counted,
                                        const RouteOptions& options) {
  // Without options the first row is marked even when it has no fare.
  if (options.Any()) return CheapestFlight(counted);
  if (counted.empty()) return std::nullopt;
  return 0;
}

}  // namespace vellora
