/*
 * Checks that PassingFlights keeps only the rows a RouteOptions lets through, by a departure
 * window that may wrap past midnight or by carriers kept or left out. It also checks that
 * CheapestFlight returns an index into that filtered list, not into the input. One table of
 * options runs against five flights, one of them without a fare.
 */
#include "monitor/fare_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vellora {
namespace {

Text U(const std::string& utf8) { return Text::FromUtf8(utf8); }

// Every row gets the same arrival; only departure, carrier and fare differ between flights.
FlightRow Flight(const std::string& flight, const std::string& departure, const std::string& fare) {
  return {U(flight), U(departure), U("09:00虹桥T2"), U(fare)};
}

TEST(FareChoiceTest, TheCheapestFlightThatCounts) {
  const std::vector<FlightRow> flights{
      Flight("东航MU5101", "06:30首都T3", "￥700(7折)"),
      Flight("川航3U8881", "23:40首都T3", "￥450(4.5折)"),
      Flight("国航CA1501", "12:00首都T3", "￥450(4.5折)"),
      Flight("东航MU5103", "01:10首都T3", "￥520(5.2折)"),
      Flight("南航CZ3901", "15:00首都T3", "暂无报价"),
  };
  RouteOptions none;
  RouteOptions night;
  // A start later than the end wraps past midnight: 23:40 and 01:10 pass, and 3U8881 at ￥450 is
  // the cheaper.
  night.departure_window = DayStretch{22 * 60, 2 * 60};
  RouteOptions daytime;
  // 06:30, 12:00 and 15:00 pass; the 15:00 CZ row has no fare, so CA1501 at ￥450 wins.
  daytime.departure_window = DayStretch{6 * 60, 22 * 60};
  RouteOptions only_mu;
  only_mu.carriers = {"MU"};
  RouteOptions no_3u_ca;
  no_3u_ca.excluded_carriers = {"3U", "CA"};
  RouteOptions only_cz;
  only_cz.carriers = {"CZ"};
  RouteOptions nobody;
  nobody.carriers = {"ZZ"};
  struct Case {
    const char* name;
    const RouteOptions* options;
    std::size_t passing;
    // nullopt means CheapestFlight must find nothing, even when some flight passes.
    std::optional<std::string> cheapest;  // flight text
  };
  const Case cases[] = {
      {"no filters: equal fares give the first", &none, 5, "川航3U8881"},
      {"a night window across midnight", &night, 2, "川航3U8881"},
      {"daytime", &daytime, 3, "国航CA1501"},
      {"only MU", &only_mu, 2, "东航MU5103"},
      {"all but 3U and CA", &no_3u_ca, 3, "东航MU5103"},
      {"a flight without a fare is no cheapest", &only_cz, 1, std::nullopt},
      {"nothing passes", &nobody, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<FlightRow> passing = PassingFlights(flights, *c.options);
    EXPECT_EQ(passing.size(), c.passing);
    const std::optional<std::size_t> cheapest = CheapestFlight(passing);
    ASSERT_EQ(cheapest.has_value(), c.cheapest.has_value());
    if (cheapest) {
      EXPECT_EQ(passing[*cheapest].flight.ToUtf8(), *c.cheapest);
    }
  }
  // A zero fare reads as no fare at all.
  EXPECT_EQ(FareOf(U("￥680(6.8折)")), 680.0);
  EXPECT_EQ(FareOf(U("￥0(0折)")), std::nullopt);
}

}  // namespace
}  // namespace vellora
