#include "monitor/verdict.h"

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "notify/channel_alert.h"
#include "platform/ascii.h"
#include "routes/route_options.h"
#include "search/booking_page.h"
#include "search/codecs.h"

namespace vellora {

namespace {

// The alert's lines: the balloon shows them, the channels get them with the booking page.
std::vector<Text> AlertLines(const MonitorContext& context, const Route& route,
                             const Text& price_text, const Text& fare_date) {
  return {"监控航线: "_gbk + route.Cities(), "出发日期: "_gbk + fare_date,
          "实际价格: ￥"_gbk + price_text, "发现时间: "_gbk + ClockText(context.clock.Now())};
}

// The alert memory's key: the route as the history knows it, so that a route edited to other
// cities or another date starts afresh. GBK names hold no zero byte.
std::string AlertMemoryKey(const Route& route) {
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
void EndEditedBargains(MonitorContext& context, const Route& route, const std::string& key) {
  std::map<std::string, AlertMemory>& memories = context.state.AlertMemories;
  const std::string id_prefix = route.id.Bytes() + '\0';
  for (auto it = memories.lower_bound(id_prefix);
       it != memories.end() && it->first.compare(0, id_prefix.size(), id_prefix) == 0; ++it) {
    if (it->first != key && it->second.was_y) EndBargain(context, it->first, it->second);
  }
}

// An alert the program showed goes to the channels too when it is news for them (or every
// alert goes, when the user asked for that).
void SendToChannels(MonitorContext& context, const AlertMemory& previous, const Route& route,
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

// Writes the route's lowest fare (none: nothing found) and its mark into row `row`, and alerts
// when it is a bargain; the alert names the outcome's best date as the day the fare is on. A
// route with an option that does not read has its fare written and its mark cleared.
void MarkRoute(MonitorContext& context, int row, const Route& route, const RouteOutcome& outcome) {
  MonitorFace& face = context.face;
  NoteChannelDeliveries(context);
  const std::string key = AlertMemoryKey(route);
  if (!context.state.AlertMemories.contains(key)) EndEditedBargains(context, route, key);
  const std::optional<Text> found_fare =
      outcome.best ? std::optional<Text>(outcome.best->lowestPrice) : std::nullopt;
  if (!route.unreadable_options.empty()) {
    // The filter that does not read may be the one that leaves these very flights out.
    face.ShowFare(row, found_fare.value_or("未搜索到"_gbk));
    face.ShowMark(row, Text());
    return;
  }
  AlertMemory& memory = context.state.AlertMemories[key];
  const AlertMemory previous = memory;
  // A search without a fare (a failed exchange, an empty page) says nothing about the bargain:
  // only a fare above the target ends it.
  if (!found_fare) {
    face.ShowFare(row, "未搜索到"_gbk);
    return;
  }
  const Text& fare = *found_fare;
  face.ShowFare(row, fare);
  const Text price_text = TextBetween(fare, "￥"_gbk, Text::FromGbk("("));
  const double price = TextToNumber(price_text);
  if (price_text.Empty() || std::fabs(price) <= kPriceTolerance) return;
  const double target = static_cast<double>(TextToInt(route.target_price));
  if (price - target > kPriceTolerance) {
    face.ShowMark(row, Text::FromGbk("N"));
    EndBargain(context, key, memory);
    return;
  }
  face.ShowMark(row, Text::FromGbk("Y"));
  memory.was_y = true;
  if (context.state.AlertOnlyOnNews && !AlertsOnNews(previous, price)) return;
  memory.last_alert_fare = price;
  std::vector<Text> lines = AlertLines(context, route, price_text, outcome.best_date);
  if (face.Alert(route, lines)) {
    SendToChannels(context, previous, route, std::move(lines), price, outcome.best_date);
  }
}

bool NewsAgainst(const AlertMemory& previous, const std::optional<double>& last_fare, double fare) {
  if (!previous.was_y || !last_fare) return true;
  return *last_fare - fare > kPriceTolerance;
}

}  // namespace

void NoteFare(MonitorContext& context, const Route& route, const RouteOutcome& outcome) {
  FareNote note;
  // A plain route's fare is its search's first: nothing to tell about where it came from.
  if (route.options.Any() && outcome.best) {
    note.tip = "最低价 "_gbk + outcome.best->lowestPrice + " 于 "_gbk + outcome.best_date +
               Text::FromGbk(" ") + outcome.best->flight + Text::FromGbk(" ") +
               outcome.best->departure;
  } else if (outcome.listed_flights && route.options.Filters()) {
    note = {"筛选条件排除了全部航班"_gbk, true};
  }
  if (!route.unreadable_options.empty()) {
    const Text held = UnreadableKeysText(route.unreadable_options) + ",不标记、不提醒"_gbk;
    note.tip = note.tip.Empty() ? held : held + Text::FromGbk("\n") + note.tip;
    note.withheld = true;
  }
  std::map<std::string, FareNote>& notes = context.state.FareNotes;
  if (note.tip.Empty()) {
    notes.erase(route.id.Bytes());
  } else {
    notes[route.id.Bytes()] = std::move(note);
  }
  context.face.RouteMarked(route.id);
}

void ConcludeRoute(MonitorContext& context, int row, const Route& route,
                   const RouteOutcome& outcome, bool naming_route) {
  if (route.options.Any() || !route.unreadable_options.empty()) {
    NoteFare(context, route, outcome);
  } else if (context.state.FareNotes.erase(route.id.Bytes()) > 0) {
    context.face.RouteMarked(route.id);  // its options are gone, and so is their tooltip
  }
  context.face.ShowStatus(naming_route ? "状态:"_gbk + route.Cities() + Text::FromGbk(" ") +
                                             route.date + Text::FromGbk(" ") + outcome.status
                                       : "状态:"_gbk + outcome.status);
  if (context.routes.StillShows(row, route)) MarkRoute(context, row, route, outcome);
}

bool AlertsOnNews(const AlertMemory& previous, double fare) {
  return NewsAgainst(previous, previous.last_alert_fare, fare);
}

bool NewsForChannels(const AlertMemory& previous, double fare) {
  return NewsAgainst(previous, previous.last_channel_fare, fare);
}

Text ClockText(const LocalDateTime& now) {
  return TwoDigits(now.hour) + Text::FromGbk(":") + TwoDigits(now.minute) + Text::FromGbk(":") +
         TwoDigits(now.second);
}

}  // namespace vellora
