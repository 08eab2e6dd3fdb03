#include "monitor/monitor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "history/history_texts.h"
#include "monitor/fare_choice.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "routes/route_options.h"
#include "search/booking_page.h"
#include "search/codecs.h"
#include "search/result_page.h"

namespace vellora {

namespace {

// The latest-flights column that holds a flight's lowest fare.
constexpr int kLowestPriceColumn = 4;

// The latest-flights list as one search sees it. Everything goes to the real list, so the user
// watches the rows come in; the fares of the rows this search appended are also kept here,
// because a search nested in one of our waits clears and refills the same list, and its cheapest
// fare must not be taken for ours.
class OwnRowsListView final : public ListView {
 public:
  explicit OwnRowsListView(ListView& list) : list_(list) {}

  int RowCount() const override { return list_.RowCount(); }
  int SelectedRow() const override { return list_.SelectedRow(); }
  Text Cell(int row, int column) const override { return list_.Cell(row, column); }
  void SetCell(int row, int column, const Text& text) override {
    list_.SetCell(row, column, text);
    if (column > 0 && column <= kLowestPriceColumn && !own_.empty() && own_.back().row == row) {
      own_.back().cells[static_cast<std::size_t>(column)] = text;
    }
  }
  int AppendRow(const Text& first_cell) override {
    const int row = list_.AppendRow(first_cell);
    own_.push_back({row, {}});
    return row;
  }
  void DeleteAllRows() override { list_.DeleteAllRows(); }

  bool FoundFlights() const { return !own_.empty(); }
  int FlightCount() const { return static_cast<int>(own_.size()); }
  // The site lists the cheapest flight first.
  Text CheapestFare() const {
    return own_.empty() ? Text() : own_.front().cells[kLowestPriceColumn];
  }
  std::vector<FlightRow> Flights() const {
    std::vector<FlightRow> flights;
    flights.reserve(own_.size());
    for (const OwnRow& own : own_) {
      flights.push_back({own.cells[1], own.cells[2], own.cells[3], own.cells[4]});
    }
    return flights;
  }

 private:
  struct OwnRow {
    int row;
    std::array<Text, kLowestPriceColumn + 1> cells;  // columns 1 to 4 as this search wrote them
  };
  ListView& list_;
  std::vector<OwnRow> own_;
};

// The cells of a monitor-list row that a search and its verdict depend on.
struct RouteRow {
  Text id;
  Text from_city;
  Text to_city;
  Text date;
  Text target_price;
  Text alert_mode;
  friend bool operator==(const RouteRow&, const RouteRow&) = default;
};

RouteRow ReadRouteRow(const ListView& list, int row) {
  return {list.Cell(row, kColumnRouteId),     list.Cell(row, kColumnFromCity),
          list.Cell(row, kColumnToCity),      list.Cell(row, kColumnDate),
          list.Cell(row, kColumnTargetPrice), list.Cell(row, kColumnAlertMode)};
}

// A nested delete or edit reloads the monitor list while we wait, so a row index may by then
// point past the end or at another route: the row is ours only while it still shows the route.
bool StillShows(const ListView& list, int row, const RouteRow& route) {
  return row >= 0 && row < list.RowCount() && ReadRouteRow(list, row) == route;
}

Text CompactDate(const Text& date) {
  Text compact;
  for (const Text& piece : SplitText(date, Text::FromGbk("-"))) compact += piece;
  return compact;
}

// Clears the latest-flights list and reads every result page of the route into it; returns the
// status text of the first page, its flight count in `count`, and in `refused` whether the site
// refused a page.
Text SearchRoute(MonitorContext& context, OwnRowsListView& rows, const RouteRow& route, Text& count,
                 bool& refused) {
  const Text date = CompactDate(route.date);
  rows.DeleteAllRows();
  context.status_label.SetText("状态:正在搜索 "_gbk + route.from_city + Text::FromGbk("-") +
                               route.to_city + Text::FromGbk(" ") + route.date +
                               " 的机票信息..."_gbk);
  SearchContext search{rows, context.status_label, context.pump, context.clock,
                       &context.state.Site};
  Text status;
  const Text page_count =
      ParseResultPage(search, Text(), kFirstPageMode, UrlEncodeUtf8(route.from_city),
                      UrlEncodeUtf8(route.to_city), date, &status, &count);
  FetchRemainingPages(search, page_count, UrlEncodeUtf8(route.from_city),
                      UrlEncodeUtf8(route.to_city), date);
  refused = search.met_block;
  return status;
}

// Whether the search host is left alone now: it refused to answer a while ago.
bool SitePaused(const MonitorContext& context) {
  return context.state.Site.pause.Paused(context.clock.SteadyNow());
}

Text SitePausedText(const MonitorContext& context) {
  return SitePausedStatus(context.clock.Now(),
                          context.state.Site.pause.Until() - context.clock.SteadyNow());
}

// The refresh interval, also while the timer waits for a tick the monitor set itself (the end of
// quiet hours, a spread route's moment); unless the editor armed the timer anew meanwhile.
int RefreshInterval(const MonitorContext& context) {
  const MonitorState& state = context.state;
  const int period = context.refresh_timer.Period();
  if (state.IntervalBehindOwnTick > 0 && period == state.OwnTickMs) {
    return state.IntervalBehindOwnTick;
  }
  return period;
}

// A site that blocks is paused for a refresh interval when it does not say how long; the
// budget of requests a minute is the one the settings ask for.
void KeepSiteGuard(MonitorContext& context, int period_ms) {
  SiteGuard& guard = context.state.Site;
  guard.budget.SetLimit(context.state.Search.per_minute.value_or(0),
                        std::chrono::milliseconds(RefreshPeriodMs(1)));
  if (period_ms <= 0) return;
  guard.interval =
      std::max(std::chrono::seconds(1),
               std::chrono::ceil<std::chrono::seconds>(std::chrono::milliseconds(period_ms)));
}

// Adds a search of the route (on route.date) to the history: `flight_count` flights counted,
// the fare text of the one it is marked with when any counted, the count text of its first page.
// A search of a day around the route's own date names that date in `route_date`.
void RecordSearch(MonitorContext& context, const RouteRow& route, int flight_count,
                  const std::optional<Text>& fare, const Text& count, bool refused,
                  const Text& route_date = Text()) {
  HistoryStore* history = context.history;
  if (history == nullptr || !history->IsOn()) return;
  SearchRecord record{.route_id = route.id,
                      .departure = route.from_city,
                      .arrival = route.to_city,
                      .departure_date = route.date,
                      .searched_at = context.clock.Now(),
                      .lowest_fare = std::nullopt,
                      .flight_count = flight_count,
                      .outcome = SearchOutcome::kFailed};
  if (refused) {
    // Whatever came before the refusal is not this search's answer.
    record.outcome = SearchOutcome::kBlocked;
    record.flight_count = 0;
  } else if (fare) {
    record.outcome = SearchOutcome::kFaresFound;
    record.lowest_fare = FareOf(*fare);
  } else {
    // A page without its count line is no answer of the site's: the exchange failed.
    record.outcome =
        TrimBlanks(count).Empty() ? SearchOutcome::kFailed : SearchOutcome::kNothingFound;
  }
  if (history->Record(record, route_date) && context.on_route_recorded) {
    context.on_route_recorded(route.id);
  }
}

// Once when the history goes off for a fault, and once when it is back.
void SayHistoryChange(MonitorContext& context) {
  if (context.history == nullptr) return;
  switch (context.history->TakeNotice()) {
    case HistoryNotice::kWentOff:
      context.status_label.SetText(HistoryPausedStatus(context.history->Fault()));
      break;
    case HistoryNotice::kBack:
      context.status_label.SetText(HistoryResumedStatus());
      break;
    case HistoryNotice::kNone:
      break;
  }
}

// The alert's lines: the balloon shows them, the channels get them with the booking page.
std::vector<Text> AlertLines(const MonitorContext& context, const RouteRow& route,
                             const Text& price_text, const Text& fare_date) {
  return {"监控航线: "_gbk + route.from_city + Text::FromGbk("-") + route.to_city,
          "出发日期: "_gbk + fare_date, "实际价格: ￥"_gbk + price_text,
          "发现时间: "_gbk + ClockText(context.clock.Now())};
}

// Shows the alert the route's mode asks for; false when the mode asks for none.
bool Alert(MonitorContext& context, const RouteRow& route, const std::vector<Text>& lines) {
  if (route.alert_mode == "气泡"_gbk) {
    context.tray_icon.ShowBalloon("发现特价机票"_gbk,
                                  lines[0] + Text::FromGbk("\r\n") + lines[1] +
                                      Text::FromGbk("\r\n") + lines[2] + Text::FromGbk("\r\n") +
                                      lines[3],
                                  kAlertBalloonTimeoutMs);
    return true;
  }
  if (route.alert_mode == "音乐"_gbk) {
    // A sound still playing is this alert's too: it is not started twice.
    if (context.sound_player.IsPlaying()) return true;
    const std::filesystem::path sound = AlertSoundPath(context.run_dir, ProgramDirectory());
    std::error_code error;
    if (std::filesystem::is_regular_file(sound, error)) context.sound_player.PlayOnce(sound);
    return true;
  }
  return false;
}

// The alert memory's key: the route as the history knows it, so that a route edited to other
// cities or another date starts afresh. GBK names hold no zero byte.
std::string AlertMemoryKey(const RouteRow& route) {
  return route.id.Bytes() + '\0' + route.from_city.Bytes() + '\0' + route.to_city.Bytes() + '\0' +
         route.date.Bytes();
}

// A fare counts as sent to the channels once an address took it, not when it was handed over:
// a channel that was down gets the bargain when it is back.
void NoteChannelDeliveries(MonitorContext& context) {
  if (context.channels == nullptr) return;
  for (const DeliveredAlert& delivered : context.channels->TakeDelivered()) {
    const auto memory = context.state.AlertMemories.find(delivered.route);
    if (memory != context.state.AlertMemories.end() && memory->second.was_y) {
      memory->second.last_channel_fare = delivered.fare;
    }
  }
}

// The bargain of the route under `key` is over: its alert waiting for a channel is no news now.
void EndBargain(MonitorContext& context, const std::string& key, AlertMemory& memory) {
  memory.was_y = false;
  memory.last_channel_fare.reset();
  if (context.channels != nullptr) context.channels->Withdraw(key);
}

// A route edited to other cities or another date has a memory of its own from now on; the old
// one's bargain ended with the edit.
void EndEditedBargains(MonitorContext& context, const RouteRow& route, const std::string& key) {
  std::map<std::string, AlertMemory>& memories = context.state.AlertMemories;
  const std::string id_prefix = route.id.Bytes() + '\0';
  for (auto it = memories.lower_bound(id_prefix);
       it != memories.end() && it->first.compare(0, id_prefix.size(), id_prefix) == 0; ++it) {
    if (it->first != key && it->second.was_y) EndBargain(context, it->first, it->second);
  }
}

// An alert the program showed goes to the channels too when it is news for them (or every
// alert goes, when the user asked for that).
void SendToChannels(MonitorContext& context, const AlertMemory& previous, const RouteRow& route,
                    std::vector<Text> lines, double price, const Text& fare_date) {
  AlertChannels* channels = context.channels;
  if (channels == nullptr || !channels->HasAddresses()) return;
  if (!channels->EveryAlert() && !NewsForChannels(previous, price)) return;
  // Percent-encoded, so that a phone's mail or chat program sees one link; it books the day the
  // fare is on, which for a floating route need not be the route's own.
  lines.push_back(BookingPageUrl(UrlEncodeUtf8(route.from_city), UrlEncodeUtf8(route.to_city),
                                 UrlEncodeUtf8(fare_date)));
  channels->Send(AlertMemoryKey(route), price, MakeChannelAlert("发现特价机票"_gbk, lines));
}

// Searches the route into `rows` and adds the search to the history; returns the status text of
// its first page, and in `refused` whether the site refused it.
Text SearchAndRecord(MonitorContext& context, OwnRowsListView& rows, const RouteRow& route,
                     bool& refused) {
  Text count;
  Text status = SearchRoute(context, rows, route, count, refused);
  RecordSearch(context, route, rows.FlightCount(),
               rows.FoundFlights() ? std::optional<Text>(rows.CheapestFare()) : std::nullopt, count,
               refused);
  return status;
}

// Writes the route's lowest fare (none: nothing found) and its mark into row `row`, and alerts
// when it is a bargain; the alert names `fare_date` as the day the fare is on. With
// `hold_verdict` (an option of the route does not read) the fare is written and the mark cleared.
void MarkRoute(MonitorContext& context, int row, const RouteRow& route,
               const std::optional<Text>& found_fare, const Text& fare_date, bool hold_verdict) {
  ListView& list = context.monitor_list;
  NoteChannelDeliveries(context);
  const std::string key = AlertMemoryKey(route);
  if (!context.state.AlertMemories.contains(key)) EndEditedBargains(context, route, key);
  if (hold_verdict) {
    // The filter that does not read may be the one that leaves these very flights out.
    list.SetCell(row, kColumnLowestFare, found_fare.value_or("未搜索到"_gbk));
    list.SetCell(row, kColumnBelowTarget, Text());
    return;
  }
  AlertMemory& memory = context.state.AlertMemories[key];
  const AlertMemory previous = memory;
  // A search without a fare (a failed exchange, an empty page) says nothing about the bargain:
  // only a fare above the target ends it.
  if (!found_fare) {
    list.SetCell(row, kColumnLowestFare, "未搜索到"_gbk);
    return;
  }
  const Text& fare = *found_fare;
  list.SetCell(row, kColumnLowestFare, fare);
  const Text price_text = TextBetween(fare, "￥"_gbk, Text::FromGbk("("));
  const double price = TextToNumber(price_text);
  if (price_text.Empty() || std::fabs(price) <= kPriceTolerance) return;
  const double target = static_cast<double>(TextToInt(route.target_price));
  if (price - target > kPriceTolerance) {
    list.SetCell(row, kColumnBelowTarget, Text::FromGbk("N"));
    EndBargain(context, key, memory);
    return;
  }
  list.SetCell(row, kColumnBelowTarget, Text::FromGbk("Y"));
  memory.was_y = true;
  if (context.state.AlertOnlyOnNews && !AlertsOnNews(previous, price)) return;
  memory.last_alert_fare = price;
  std::vector<Text> lines = AlertLines(context, route, price_text, fare_date);
  if (Alert(context, route, lines)) {
    SendToChannels(context, previous, route, std::move(lines), price, fare_date);
  }
}

// Searches the route on `date`, one of its dates, and folds what counts into `found`; the search
// is recorded in the history under that date with the flights that count.
void SearchDate(MonitorContext& context, const RouteRow& route, const RouteOptions& options,
                const Text& date, DatedSearch& found) {
  RouteRow dated = route;
  dated.date = date;
  OwnRowsListView rows(context.latest_flights);
  Text count;
  bool refused = false;
  const Text status = SearchRoute(context, rows, dated, count, refused);
  if (found.searched_dates == 0) found.status = status;
  ++found.searched_dates;
  const std::vector<FlightRow> flights = rows.Flights();
  std::vector<FlightRow> passing = PassingFlights(flights, options);
  const std::optional<std::size_t> cheapest = CheapestFlight(passing);
  std::optional<Text> marked_fare;
  if (!passing.empty()) marked_fare = passing[cheapest.value_or(0)].lowestPrice;
  RecordSearch(context, dated, static_cast<int>(passing.size()), marked_fare, count, refused,
               route.date);
  if (refused) {
    found.refused = true;
    return;
  }
  if (!flights.empty()) found.listed_flights = true;
  if (!cheapest) return;
  // The fares that made the cheapest ones have numbers.
  if (found.best && *FareOf(passing[*cheapest].lowestPrice) >=
                        *FareOf(found.best->lowestPrice) - kPriceTolerance) {
    return;
  }
  found.best = passing[*cheapest];
  found.best_date = date;
  found.best_date_flights = std::move(passing);
}

// The latest-flights list shows the flights that count of the route's cheapest date.
void ShowCountedFlights(MonitorContext& context, const DatedSearch& found) {
  ListView& list = context.latest_flights;
  list.DeleteAllRows();
  for (const FlightRow& flight : found.best_date_flights) AppendFlightRow(list, flight);
}

// Searches the route on its own date and the days around it, one after another; a site that
// refuses is not asked for the dates after it.
DatedSearch SearchDatesOf(MonitorContext& context, const RouteRow& route,
                          const RouteOptions& options) {
  DatedSearch found;
  for (const Text& date : SearchDates(route.date, options.float_days, context.clock.Now())) {
    if (SitePaused(context)) found.refused = true;
    if (found.refused) break;
    SearchDate(context, route, options, date, found);
  }
  if (!found.refused) ShowCountedFlights(context, found);
  return found;
}

// Keeps where the route's fare came from, and which of its options do not read, for its row's
// tooltip, and tells the window.
void NoteFare(MonitorContext& context, const RouteRow& route, const StoredRouteOptions& stored,
              const DatedSearch& found) {
  FareNote note;
  if (found.best) {
    note.tip = "最低价 "_gbk + found.best->lowestPrice + " 于 "_gbk + found.best_date +
               Text::FromGbk(" ") + found.best->flight + Text::FromGbk(" ") + found.best->departure;
  } else if (found.listed_flights && stored.options.Filters()) {
    note = {"筛选条件排除了全部航班"_gbk, true};
  }
  if (!stored.ignored_keys.empty()) {
    const Text held = UnreadableKeysText(stored.ignored_keys) + ",不标记、不提醒"_gbk;
    note.tip = note.tip.Empty() ? held : held + Text::FromGbk("\n") + note.tip;
    note.withheld = true;
  }
  std::map<std::string, FareNote>& notes = context.state.FareNotes;
  if (note.tip.Empty()) {
    notes.erase(route.id.Bytes());
  } else {
    notes[route.id.Bytes()] = std::move(note);
  }
  if (context.on_route_marked) context.on_route_marked(route.id);
}

}  // namespace

namespace {

bool NewsAgainst(const AlertMemory& previous, const std::optional<double>& last_fare, double fare) {
  if (!previous.was_y || !last_fare) return true;
  return *last_fare - fare > kPriceTolerance;
}

}  // namespace

bool AlertsOnNews(const AlertMemory& previous, double fare) {
  return NewsAgainst(previous, previous.last_alert_fare, fare);
}

bool NewsForChannels(const AlertMemory& previous, double fare) {
  return NewsAgainst(previous, previous.last_channel_fare, fare);
}

bool ReadAlertOnlyOnNews(const std::filesystem::path& run_dir) {
  return ReadIniKey(run_dir / "settings.dat", Text::FromGbk("Alert"),
                    Text::FromGbk("only_on_news")) == Text::FromGbk("1");
}

std::error_code WriteAlertOnlyOnNews(const std::filesystem::path& run_dir, bool on) {
  return WriteIniKey(run_dir / "settings.dat", Text::FromGbk("Alert"),
                     Text::FromGbk("only_on_news"), Text::FromGbk(on ? "1" : "0"),
                     IniAccess::kOwnerOnly);
}

Text ClockText(const LocalDateTime& now) {
  return TwoDigits(now.hour) + Text::FromGbk(":") + TwoDigits(now.minute) + Text::FromGbk(":") +
         TwoDigits(now.second);
}

void TrimWorkingSet() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

namespace {

// The end of a route's search: where a route with options had its fare from, the status line
// (the count of its first page; with `naming_route`, after the route), and the route's fare and
// mark, unless its row vanished or changed meanwhile.
void ConcludeRoute(MonitorContext& context, int row, const RouteRow& route,
                   const StoredRouteOptions& stored, const DatedSearch& dated,
                   const std::optional<Text>& fare, const Text& fare_date, const Text& status,
                   bool naming_route) {
  const bool unreadable = !stored.ignored_keys.empty();
  if (stored.options.Any() || unreadable) {
    NoteFare(context, route, stored, dated);
  } else if (context.state.FareNotes.erase(route.id.Bytes()) > 0 && context.on_route_marked) {
    context.on_route_marked(route.id);  // its options are gone, and so is their tooltip
  }
  context.status_label.SetText(naming_route ? "状态:"_gbk + route.from_city + Text::FromGbk("-") +
                                                  route.to_city + Text::FromGbk(" ") + route.date +
                                                  Text::FromGbk(" ") + status
                                            : "状态:"_gbk + status);
  if (StillShows(context.monitor_list, row, route)) {
    MarkRoute(context, row, route, fare, fare_date, unreadable);
  }
}

// Searches the route of monitor-list row `row`, writes its fare and mark, and alerts, as the
// cycle does for each route.
void SearchListedRoute(MonitorContext& context, int row, bool naming_route) {
  ListView& list = context.monitor_list;
  // Rows a nested reload took away are skipped: nothing is searched, written or alerted.
  if (row >= list.RowCount()) return;
  const RouteRow route = ReadRouteRow(list, row);
  // While the site is paused its routes are passed over: no request, no cell changes.
  if (SitePaused(context)) {
    context.status_label.SetText(SitePausedText(context));
    context.pump.ProcessPendingEvents();
    return;
  }
  const StoredRouteOptions stored = ReadRouteOptions(context.run_dir / "data.dat", route.id);
  const RouteOptions& options = stored.options;
  if (options.Any()) {
    const DatedSearch dated = SearchDatesOf(context, route, options);
    // A refused search gives the route no fare and no mark.
    if (dated.refused) {
      context.status_label.SetText(SitePausedText(context));
    } else {
      ConcludeRoute(context, row, route, stored, dated,
                    dated.best ? std::optional<Text>(dated.best->lowestPrice) : std::nullopt,
                    dated.best_date, dated.status, naming_route);
    }
  } else {
    OwnRowsListView rows(context.latest_flights);
    bool refused = false;
    const Text status = SearchAndRecord(context, rows, route, refused);
    if (refused) {
      context.status_label.SetText(SitePausedText(context));
    } else {
      ConcludeRoute(context, row, route, stored, {},
                    rows.FoundFlights() ? std::optional<Text>(rows.CheapestFare()) : std::nullopt,
                    route.date, status, naming_route);
    }
  }
  context.pump.ProcessPendingEvents();
}

// The monitor list's routes, in its order, each known by its id and the number of rows with the
// same id above it (a hand-written data.dat may repeat a section).
std::vector<std::string> ListedRouteKeys(const ListView& list) {
  std::vector<std::string> keys;
  std::map<std::string, int> seen;
  keys.reserve(static_cast<std::size_t>(list.RowCount()));
  for (int row = 0; row < list.RowCount(); ++row) {
    const std::string id = list.Cell(row, kColumnRouteId).Bytes();
    keys.push_back(id + '\0' + std::to_string(seen[id]++));
  }
  return keys;
}

// The row that shows the route of `key` (from ListedRouteKeys); -1 when none does.
int RowOfRoute(const ListView& list, const std::string& key) {
  const std::vector<std::string> keys = ListedRouteKeys(list);
  const auto found = std::find(keys.begin(), keys.end(), key);
  return found == keys.end() ? -1 : static_cast<int>(found - keys.begin());
}

// A search of a spread round: the route's key (from ListedRouteKeys), and the date it searches
// with its place among the route's dates as they were when the round started, so that a date
// dropping out at midnight moves no other one.
struct SpreadPlace {
  std::string key;
  std::size_t index = 0;
  std::size_t count = 1;
  Text date;
};

std::string SpreadSearchName(const SpreadPlace& place) {
  return place.key + '\0' + std::to_string(place.index) + '\0' + std::to_string(place.count) +
         '\0' + place.date.Bytes();
}

// The place a SpreadSearchName names; nothing for a name it did not make.
std::optional<SpreadPlace> ReadSpreadSearchName(const std::string& name) {
  // The key is the route's id and its count of rows of the same id above it.
  const std::size_t id_end = name.find('\0');
  const std::size_t key_end = name.find('\0', id_end == std::string::npos ? id_end : id_end + 1);
  const std::size_t index_end =
      name.find('\0', key_end == std::string::npos ? key_end : key_end + 1);
  const std::size_t count_end =
      name.find('\0', index_end == std::string::npos ? index_end : index_end + 1);
  if (count_end == std::string::npos) return std::nullopt;
  const std::string_view view(name);
  const std::optional<int> index =
      ParseDecimal(view.substr(key_end + 1, index_end - key_end - 1), 999999);
  const std::optional<int> count =
      ParseDecimal(view.substr(index_end + 1, count_end - index_end - 1), 999999);
  if (!index || !count || *index >= *count) return std::nullopt;
  return SpreadPlace{name.substr(0, key_end), static_cast<std::size_t>(*index),
                     static_cast<std::size_t>(*count), Text::FromGbk(name.substr(count_end + 1))};
}

// The searches of a spread round: one a route, or one for each date of a route with options.
std::vector<std::string> SpreadSearches(MonitorContext& context) {
  const ListView& list = context.monitor_list;
  const std::vector<std::string> keys = ListedRouteKeys(list);
  std::vector<std::string> searches;
  for (int row = 0; row < list.RowCount(); ++row) {
    const RouteRow route = ReadRouteRow(list, row);
    const RouteOptions options = ReadRouteOptions(context.run_dir / "data.dat", route.id).options;
    const std::vector<Text> dates =
        options.Any() ? SearchDates(route.date, options.float_days, context.clock.Now())
                      : std::vector<Text>{route.date};
    for (std::size_t date = 0; date < dates.size(); ++date) {
      searches.push_back(
          SpreadSearchName({keys[static_cast<std::size_t>(row)], date, dates.size(), dates[date]}));
    }
  }
  return searches;
}

// Whether `date` is one of the route's dates, whichever day it is: a route edited since the
// round started is not searched on the dates of what it was.
bool IsDateOfRoute(const RouteRow& route, const RouteOptions& options, const Text& date) {
  const std::vector<Text> dates = SearchDates(route.date, options.float_days, kEarliestDateTime);
  return std::find(dates.begin(), dates.end(), date) != dates.end();
}

// One search of a spread round. A route with options is concluded at its last date, from
// what its dates found; one whose dates did not all come this round is not.
void SpreadSearch(MonitorContext& context, const std::string& search) {
  const std::optional<SpreadPlace> place = ReadSpreadSearchName(search);
  if (!place) return;
  const std::string& key = place->key;
  // A route deleted since the round started has no moment.
  const int row = RowOfRoute(context.monitor_list, key);
  if (row < 0) return;
  const RouteRow route = ReadRouteRow(context.monitor_list, row);
  const StoredRouteOptions stored = ReadRouteOptions(context.run_dir / "data.dat", route.id);
  const RouteOptions& options = stored.options;
  if (!options.Any()) {
    if (place->index == 0) SearchListedRoute(context, row, true);
    return;
  }
  if (!IsDateOfRoute(route, options, place->date)) return;
  std::map<std::string, DatedSearch>& pending = context.state.SpreadDates;
  if (place->index == 0) pending[key] = {};
  DatedSearch& dated = pending[key];
  if (SitePaused(context)) dated.refused = true;
  if (!dated.refused) SearchDate(context, route, options, place->date, dated);
  const bool last = place->index + 1 == place->count;
  const DatedSearch found = dated;
  if (last) pending.erase(key);
  if (found.refused) {
    context.status_label.SetText(SitePausedText(context));
  } else if (!last) {
    context.status_label.SetText("状态:"_gbk + route.from_city + Text::FromGbk("-") +
                                 route.to_city + Text::FromGbk(" ") + place->date +
                                 Text::FromGbk(" ") + found.status);
  } else if (found.searched_dates == static_cast<int>(place->count)) {
    ShowCountedFlights(context, found);
    // A row that moved meanwhile is found again by its key.
    const int now_row = RowOfRoute(context.monitor_list, key);
    ConcludeRoute(context, now_row, route, stored, found,
                  found.best ? std::optional<Text>(found.best->lowestPrice) : std::nullopt,
                  found.best_date, found.status, true);
  }
  context.pump.ProcessPendingEvents();
}

// A tick of spread searching: the route whose moment has come is searched, and the next
// route's moment is returned as the timer's period until then.
int SpreadTick(MonitorContext& context, int interval_ms) {
  MonitorState& state = context.state;
  SpreadRound& round = state.Spread;
  const ListView& list = context.monitor_list;
  const std::chrono::milliseconds interval(interval_ms);
  if (list.RowCount() == 0) {
    round.Reset();
    context.status_label.SetText("状态:暂无航线"_gbk);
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
    const std::string search = round.NextSearch();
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

void OnRefreshTimer(MonitorContext& context) {
  MonitorState& state = context.state;
  // A tick the monitor set itself came: the interval behind it holds again.
  const int saved_period = RefreshInterval(context);
  state.OwnTickMs = 0;
  state.IntervalBehindOwnTick = 0;
  const auto own_tick = [&](int period_ms) {
    state.OwnTickMs = period_ms;
    state.IntervalBehindOwnTick = saved_period;
    context.refresh_timer.SetPeriod(period_ms);
  };
  context.refresh_timer.SetPeriod(0);
  const Text today = TodayText(context.clock.Now());
  if (state.LastRefreshDate.Empty()) {
    state.LastRefreshDate = today;
  } else if (today != state.LastRefreshDate) {
    state.LastRefreshDate = today;
    context.route_store.LoadRoutes(context.run_dir / "data.dat", context.monitor_list);
    if (context.refresh_route_summary) context.refresh_route_summary();
  }
  // No searching in quiet hours. Timers stand still while the machine sleeps and the wall clock
  // may jump (a change, DST), so no tick waits longer than an interval and each looks again; the
  // last comes at their end.
  if (state.Search.quiet && InQuietHours(*state.Search.quiet, context.clock.Now())) {
    context.status_label.SetText(QuietHoursStatus(*state.Search.quiet));
    // Spread searching starts a round afresh when they end.
    state.Spread.Reset();
    const int to_end_ms =
        std::max(1000, SecondsToQuietEnd(*state.Search.quiet, context.clock.Now()) * 1000);
    own_tick(saved_period > 0 ? std::min(to_end_ms, saved_period) : to_end_ms);
    return;
  }
  KeepSiteGuard(context, saved_period);
  if (state.Search.spread && saved_period > 0 && state.MonitorBusy == 0) {
    const int next = SpreadTick(context, saved_period);
    own_tick(next);
    return;
  }
  state.Spread.Reset();
  RunMonitorCycle(context);
  TrimWorkingSet();
  // An editor save during the cycle re-armed the timer; the period we found on entry wins.
  context.refresh_timer.SetPeriod(saved_period);
}

void RunMonitorCycle(MonitorContext& context) {
  MonitorState& state = context.state;
  if (state.MonitorBusy != 0) return;
  state.MonitorBusy = 1;
  ListView& list = context.monitor_list;
  const int row_count = list.RowCount();
  if (row_count == 0) {
    context.status_label.SetText("状态:暂无航线"_gbk);
    state.MonitorBusy = 0;
    return;
  }
  // A history turned off by a fault tries its file again once a cycle.
  if (context.history != nullptr) context.history->ReopenIfOff(context.clock.Now());
  for (int row = 0; row < row_count; ++row) SearchListedRoute(context, row, false);
  context.status_label.SetText(SitePaused(context) ? SitePausedText(context)
                                                   : "状态:搜索航线完毕"_gbk);
  SayHistoryChange(context);
  state.MonitorBusy = 0;
}

void RefreshSelectedRoute(MonitorContext& context) {
  ListView& list = context.monitor_list;
  const int row = list.SelectedRow();
  if (row < 0 || row >= list.RowCount()) return;
  const RouteRow route = ReadRouteRow(list, row);
  // A paused site is not asked, not even for one route.
  if (SitePaused(context)) {
    context.status_label.SetText(SitePausedText(context));
    return;
  }
  // While spreading the timer waits for a route's moment: the pause starts from the interval.
  KeepSiteGuard(context, RefreshInterval(context));
  const StoredRouteOptions stored = ReadRouteOptions(context.run_dir / "data.dat", route.id);
  const RouteOptions& options = stored.options;
  OwnRowsListView rows(context.latest_flights);
  bool refused = false;
  Text status;
  std::optional<Text> fare;
  DatedSearch dated;
  if (options.Any()) {
    dated = SearchDatesOf(context, route, options);
    refused = dated.refused;
    status = dated.status;
    if (dated.best) fare = dated.best->lowestPrice;
  } else {
    status = SearchAndRecord(context, rows, route, refused);
    if (rows.FoundFlights()) fare = rows.CheapestFare();
  }
  if (!refused && (options.Any() || !stored.ignored_keys.empty())) {
    NoteFare(context, route, stored, dated);
  }
  if (refused) {
    context.status_label.SetText(SitePausedText(context));
  } else {
    if (fare && StillShows(list, row, route)) list.SetCell(row, kColumnLowestFare, *fare);
    context.status_label.SetText("状态:"_gbk + status);
  }
  SayHistoryChange(context);
}

}  // namespace vellora
