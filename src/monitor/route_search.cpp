/*
 * Searches a route one date after another and folds each date's counted flights into one
 * RouteOutcome, keeping the cheapest date by numeric fare. SearchRouteOn handles a single date: it
 * empties and refills the latest-flights list through FaceListener, records the search in the
 * history, and marks the outcome refused when the site refused. SearchRoute loops over DatesOf and
 * stops at the first refusal or pause. Every search gets the site guard held in the shared
 * MonitorState, whose budget and interval KeepSiteGuard sets from the settings.
 */
#include "monitor/route_search.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "history/history_texts.h"
#include "monitor/fare_choice.h"
#include "routes/route_options.h"
#include "search/result_page.h"

namespace vellora {

namespace {

// The user watches the rows come in, page by page.
class FaceListener final : public SearchListener {
 public:
  explicit FaceListener(MonitorFace& face) : face_(face) {}
  void PageComing(int page) override {
    face_.ShowStatus("状态:正在读取第"_gbk + IntegerText(page) + "页..."_gbk);
  }
  void FlightRead(const FlightRow& flight) override { face_.ShowFlight(flight); }

 private:
  MonitorFace& face_;
};

// Joins the pieces between the dashes, so a dashed date reaches SearchFlights as one run of
// digits.
Text CompactDate(const Text& date) {
  Text compact;
  for (const Text& piece : SplitText(date, Text::FromGbk("-"))) compact += piece;
  return compact;
}

// Adds a search of the route on `date` to the history: `flight_count` flights counted, the fare
// text of the one it is marked with when any counted. The history keys it by the route's own
// date.
void RecordSearch(MonitorContext& context, const Route& route, const Text& date,
                  const DateSearch& search, int flight_count, const std::optional<Text>& fare) {
  // A history that a fault turned off records nothing here; ReopenIfOff, called by the cycle, is
  // what can turn it back on.
  HistoryStore* history = context.history;
  if (history == nullptr || !history->IsOn()) return;
  SearchRecord record{.route_id = route.id,
                      .departure = route.from_city,
                      .arrival = route.to_city,
                      .departure_date = date,
                      .searched_at = context.clock.Now(),
                      .lowest_fare = std::nullopt,
                      .flight_count = flight_count,
                      .outcome = SearchOutcome::kFailed};
  // The outcome starts as kFailed and the branches go in this order: a refusal wins over a fare, a
  // fare over a good answer, and a poor answer without a fare stays failed.
  if (search.answer == SearchAnswer::kRefused) {
    // Whatever came before the refusal is not this search's answer.
    record.outcome = SearchOutcome::kBlocked;
    record.flight_count = 0;
  } else if (fare) {
    record.outcome = SearchOutcome::kFaresFound;
    record.lowest_fare = FareOf(*fare);
  } else if (search.answer == SearchAnswer::kGood) {
    record.outcome = SearchOutcome::kNothingFound;
  }
  // The key is route.date, not the searched date, so every floating date of a route lands under
  // the route's own date.
  if (history->Record(record, route.date)) context.face.RouteRecorded(route.id);
}

}  // namespace

std::vector<Text> DatesOf(const Route& route, const LocalDateTime& today) {
  if (!route.options.Any()) return {route.date};
  return SearchDates(route.date, route.options.float_days, today);
}

void SearchRouteOn(MonitorContext& context, const Route& route, const Text& date,
                   RouteOutcome& outcome) {
  context.face.ClearFlights();
  context.face.ShowStatus("状态:正在搜索 "_gbk + route.Cities() + Text::FromGbk(" ") + date +
                          " 的机票信息..."_gbk);
  SearchContext searching{context.pump, context.clock, &context.state.Site};
  FaceListener listener(context.face);
  const DateSearch search =
      SearchFlights(searching, route.from_city, route.to_city, CompactDate(date), listener);
  // Only the first searched date's status is kept.
  if (outcome.searched_dates == 0) outcome.status = search.status;
  ++outcome.searched_dates;
  std::vector<FlightRow> counted = PassingFlights(search.flights, route.options);
  const std::optional<std::size_t> marked = MarkedFlight(counted, route.options);
  std::optional<Text> marked_fare;
  // With counted flights but no marked one, the history still gets the first counted flight's
  // fare.
  if (!counted.empty()) marked_fare = counted[marked.value_or(0)].lowestPrice;
  RecordSearch(context, route, date, search, static_cast<int>(counted.size()), marked_fare);
  // The refusal is set after recording, so the history sees the blocked search while best stays
  // untouched.
  if (search.answer == SearchAnswer::kRefused) {
    outcome.refused = true;
    return;
  }
  if (!search.flights.empty()) outcome.listed_flights = true;
  if (!marked) return;
  if (outcome.best) {
    // Two dates are compared only by fares with numbers; a plain route has one date.
    const std::optional<double> fare = FareOf(counted[*marked].lowestPrice);
    const std::optional<double> best = FareOf(outcome.best->lowestPrice);
    // With ￥500 held, a date at ￥480 replaces it and another ￥500 does not, so ties keep the
    // earlier date. A fare without a number never replaces, and a best without a number yields to
    // any fare that has one.
    if (!fare || (best && *fare >= *best - kPriceTolerance)) return;
  }
  outcome.best = counted[*marked];
  outcome.best_date = date;
  outcome.best_date_flights = std::move(counted);
}

RouteOutcome SearchRoute(MonitorContext& context, const Route& route) {
  RouteOutcome outcome;
  for (const Text& date : DatesOf(route, context.clock.Now())) {
    // A refusal can pause the guard, so the pause is checked again before each date; stopping
    // leaves searched_dates below the date count.
    if (SitePaused(context)) outcome.refused = true;
    if (outcome.refused) break;
    SearchRouteOn(context, route, date, outcome);
  }
  // A plain route keeps the list as its only search filled it.
  if (route.options.Any() && !outcome.refused) ShowCountedFlights(context, outcome);
  return outcome;
}

void ShowCountedFlights(MonitorContext& context, const RouteOutcome& outcome) {
  context.face.ClearFlights();
  for (const FlightRow& flight : outcome.best_date_flights) context.face.ShowFlight(flight);
}

bool SitePaused(const MonitorContext& context) {
  // The steady clock is used, so a jump of the wall clock neither shortens nor stretches a pause.
  return context.state.Site.pause.Paused(context.clock.SteadyNow());
}

Text SitePausedText(const MonitorContext& context) {
  return SitePausedStatus(context.clock.Now(),
                          context.state.Site.pause.Until() - context.clock.SteadyNow());
}

void KeepSiteGuard(MonitorContext& context) {
  SiteGuard& guard = context.state.Site;
  // A missing per_minute setting passes 0 as the limit, over a window of one minute.
  guard.budget.SetLimit(context.state.Search.per_minute.value_or(0),
                        std::chrono::milliseconds(RefreshPeriodMs(1)));
  const int period_ms = RefreshPeriodMs(context.refresh_minutes);
  // With no refresh interval, the guard keeps the interval it had.
  if (period_ms <= 0) return;
  // Rounded up to whole seconds and never below one second.
  guard.interval =
      std::max(std::chrono::seconds(1),
               std::chrono::ceil<std::chrono::seconds>(std::chrono::milliseconds(period_ms)));
}

void SayHistoryChange(MonitorContext& context) {
  if (context.history == nullptr) return;
  switch (context.history->TakeNotice()) {
    case HistoryNotice::kWentOff:
      context.face.ShowStatus(HistoryPausedStatus(context.history->Fault()));
      break;
    case HistoryNotice::kBack:
      context.face.ShowStatus(HistoryResumedStatus());
      break;
    case HistoryNotice::kNone:
      break;
  }
}

}  // namespace vellora
