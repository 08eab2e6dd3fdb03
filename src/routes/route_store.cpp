#include "routes/route_store.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/ascii.h"
#include "platform/ini.h"
#include "platform/safe_file.h"
#include "routes/route_options.h"

namespace vellora {

const Text& KeyFromCity() { return "出发城市"_gbk; }
const Text& KeyToCity() { return "到达城市"_gbk; }
const Text& KeyDate() { return "出发日期"_gbk; }
const Text& KeyTargetPrice() { return "心理价位"_gbk; }
const Text& KeyAlertMode() { return "提示方式"_gbk; }

std::filesystem::path RefreshTimePath(const std::filesystem::path& store_path) {
  return store_path.parent_path() / "Refresh_time.dat";
}

Text ReadRefreshMinutesText(const std::filesystem::path& refresh_time_path) {
  return ReadIniKey(refresh_time_path, Text::FromGbk("Refresh_time"), Text::FromGbk("time"));
}

std::int32_t ReadRefreshMinutes(const std::filesystem::path& refresh_time_path) {
  return TextToInt(ReadRefreshMinutesText(refresh_time_path));
}

namespace {

std::int64_t MinuteMs() {
  const char* value = std::getenv("VELLORA_MINUTE_MS");
  if (value == nullptr) return 60000;
  const std::int32_t ms = TextToInt(Text::FromGbk(value));
  return ms >= 1 && ms <= 60000 ? ms : 60000;
}

}  // namespace

int RefreshPeriodMs(std::int32_t refresh_minutes) {
  const std::int64_t period = static_cast<std::int64_t>(refresh_minutes) * MinuteMs();
  if (period <= 0) return 0;
  return period > INT32_MAX ? INT32_MAX : static_cast<int>(period);
}

Route ReadRoute(const std::filesystem::path& store_path, const Text& route_id) {
  std::vector<Text> keys{KeyFromCity(), KeyToCity(), KeyDate(), KeyTargetPrice(), KeyAlertMode()};
  keys.insert(keys.end(), OptionKeys().begin(), OptionKeys().end());
  const std::vector<Text> values = ReadIniKeys(store_path, route_id, keys);
  StoredRouteOptions stored = OptionsFromValues({values.begin() + 5, values.end()});
  return {.id = route_id,
          .from_city = values[0],
          .to_city = values[1],
          .date = values[2],
          .target_price = values[3],
          .alert_mode = values[4],
          .options = std::move(stored.options),
          .unreadable_options = std::move(stored.ignored_keys)};
}

namespace {

Text RouteId(const LocalDateTime& when) {
  return TwoDigits(when.month) + TwoDigits(when.day) + TwoDigits(when.hour) +
         TwoDigits(when.minute) + TwoDigits(when.second);
}

LocalDateTime NextSecond(LocalDateTime when) {
  if (++when.second < 60) return when;
  when.second = 0;
  if (++when.minute < 60) return when;
  when.minute = 0;
  if (++when.hour < 24) return when;
  when.hour = 0;
  if (IsValidDate(when.year, when.month, when.day + 1)) {
    ++when.day;
    return when;
  }
  when.day = 1;
  if (++when.month <= 12) return when;
  when.month = 1;
  ++when.year;
  return when;
}

// Which load last began filling each list. A load that dispatches events may find, when the
// dispatch returns, that a nested handler has begun another load of the same list; it then
// stops, since carrying on would append its routes a second time. Kept per list, not per store:
// both stores fill the monitor list (an editor's save can reload it inside a day-rollover
// load), while a load into one list must never stop a load into another. GUI thread only.
struct ListLoads {
  std::uint64_t last = 0;
  std::unordered_map<const RouteList*, std::uint64_t> newest;
};

ListLoads& Loads() {
  static ListLoads loads;
  return loads;
}

}  // namespace

RouteChange RouteStore::WriteRoute(const std::filesystem::path& store_path, const Text& route_id,
                                   const Route& route, const Text& refresh_minutes) const {
  // The five keys land in one write, so a crash never leaves half a route behind.
  if (std::error_code error = WriteIniKeys(store_path, route_id,
                                           {{KeyFromCity(), route.from_city},
                                            {KeyToCity(), route.to_city},
                                            {KeyDate(), route.date},
                                            {KeyTargetPrice(), route.target_price},
                                            {KeyAlertMode(), route.alert_mode}})) {
    return {error, {}};
  }
  return {{},
          WriteIniKey(RefreshTimePath(store_path), Text::FromGbk("Refresh_time"),
                      Text::FromGbk("time"), refresh_minutes)};
}

RouteChange RouteStore::AddRoute(const std::filesystem::path& store_path, const Route& route,
                                 const Text& refresh_minutes) const {
  std::unordered_set<std::string> taken;
  for (const Text& name : ListIniSections(store_path)) taken.insert(name.Bytes());
  LocalDateTime when = clock_.Now();
  Text route_id = RouteId(when);
  while (taken.contains(route_id.Bytes())) {
    when = NextSecond(when);
    route_id = RouteId(when);
  }
  return WriteRoute(store_path, route_id, route, refresh_minutes);
}

RouteChange RouteStore::UpdateRoute(const std::filesystem::path& store_path, const Route& route,
                                    const Text& refresh_minutes) const {
  return WriteRoute(store_path, route.id, route, refresh_minutes);
}

void RouteStore::LoadRoutes(const std::filesystem::path& store_path, RouteList& list) const {
  ListLoads& loads = Loads();
  const std::uint64_t generation = ++loads.last;
  loads.newest[&list] = generation;
  const auto superseded = [&] {
    const auto found = loads.newest.find(&list);
    return found == loads.newest.end() || found->second != generation;
  };

  // What writes killed midway left beside the files goes at the load that every start makes.
  RemoveStaleTemporaries(store_path);
  RemoveStaleTemporaries(RefreshTimePath(store_path));

  const std::vector<Text> route_ids = ListIniSections(store_path);
  // The expired routes leave the file in one write: a write each would make a store of many old
  // routes cost the square of its size.
  std::unordered_set<std::string> expired;
  std::vector<Text> expired_ids;
  for (const Text& route_id : route_ids) {
    if (!IsExpired(ReadIniKey(store_path, route_id, KeyDate()))) continue;
    expired.insert(route_id.Bytes());
    expired_ids.push_back(route_id);
  }
  if (!expired_ids.empty()) DeleteIniSections(store_path, expired_ids);

  list.Clear();
  for (const Text& route_id : route_ids) {
    if (superseded()) return;
    if (expired.contains(route_id.Bytes())) {
      pump_.ProcessPendingEvents();
      continue;
    }
    // A handler that ran during the last dispatch may have changed the file: the route is read
    // afresh.
    Route route = ReadRoute(store_path, route_id);
    if (IsExpired(route.date)) {
      DeleteIniSection(store_path, route_id);
      pump_.ProcessPendingEvents();
      continue;
    }
    list.Append(std::move(route));
    pump_.ProcessPendingEvents();
  }
  if (!superseded()) loads.newest.erase(&list);
}

bool RouteStore::IsExpired(const Text& date) const {
  const LocalDateTime now = clock_.Now();
  const LocalDateTime today{now.year, now.month, now.day, 0, 0, 0};
  const LocalDateTime departure = TextToDateTime(date + Text::FromGbk("-00-00-00"));
  return DaysBetween(today, departure) <= 0;
}

RouteChange RouteStore::DeleteRoute(const std::filesystem::path& store_path,
                                    const std::filesystem::path& below_path,
                                    const Route& route) const {
  if (route.id.Empty()) return {};
  if (std::error_code error = DeleteIniSection(store_path, route.id)) return {error, {}};
  return {{}, DeleteIniSection(below_path, route.id)};
}

}  // namespace vellora
