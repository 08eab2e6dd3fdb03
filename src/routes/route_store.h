#pragma once

// The routes in data.dat, one INI section per route named by its id, and the refresh
// interval in Refresh_time.dat. The files are the state: nothing is kept between calls.
// Writes return the INI layer's error, so a save that failed can be told from one that did not.

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/clock.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "routes/route.h"

namespace vellora {

// Columns of the monitor list.
enum MonitorListColumn : int {
  kColumnRouteId = 0,
  kColumnFromCity = 1,
  kColumnToCity = 2,
  kColumnDate = 3,
  kColumnTargetPrice = 4,
  kColumnAlertMode = 5,
  kColumnLowestFare = 6,
  kColumnBelowTarget = 7,
};

// Keys of a route's section, and of Refresh_time.dat.
const Text& KeyFromCity();     // 出发城市
const Text& KeyToCity();       // 到达城市
const Text& KeyDate();         // 出发日期
const Text& KeyTargetPrice();  // 心理价位
const Text& KeyAlertMode();    // 提示方式

// The route of section `route_id` as the file holds it, options and all; the empty text for
// each key it lacks.
Route ReadRoute(const std::filesystem::path& store_path, const Text& route_id);

// Refresh_time.dat beside a store file.
std::filesystem::path RefreshTimePath(const std::filesystem::path& store_path);

// The stored refresh interval as the file holds it (the editor's interval list shows it so).
Text ReadRefreshMinutesText(const std::filesystem::path& refresh_time_path);
// The stored refresh interval in whole minutes; 0 when missing or not a number.
std::int32_t ReadRefreshMinutes(const std::filesystem::path& refresh_time_path);
// The refresh timer's period for an interval. A negative interval stops the timer, as none does.
// A minute lasts 60000 ms unless VELLORA_MINUTE_MS (1 to 60000) shortens it, which only tests and
// demo runs do, so that they need not wait minutes for a cycle.
int RefreshPeriodMs(std::int32_t refresh_minutes);

// What a change did to data.dat and to the file written after it: Refresh_time.dat for an add or
// an update, data_below.dat for a deletion. The second is tried only once data.dat took the
// change, so a caller can tell a route that stayed as it was from one that changed while its
// companion file did not. Read as an error code it is the first failure.
struct RouteChange {
  std::error_code route_file;
  std::error_code companion_file;

  bool RouteFileChanged() const { return !route_file; }
  operator std::error_code() const { return route_file ? route_file : companion_file; }
  explicit operator bool() const { return route_file || companion_file; }
};

class RouteStore {
 public:
  RouteStore(const Clock& clock, EventPump& pump) : clock_(clock), pump_(pump) {}

  // Adds the route under a new id (its own is not used): the month, day, hour, minute and
  // second of now; when a route already has it (two adds within a second, or a year apart), the
  // next second's that none has. Refresh_time.dat takes `refresh_minutes`.
  RouteChange AddRoute(const std::filesystem::path& store_path, const Route& route,
                       const Text& refresh_minutes) const;
  // Rebuilds the list from the file, dropping expired routes from the file for good.
  void LoadRoutes(const std::filesystem::path& store_path, RouteList& routes) const;
  bool IsExpired(const Text& date) const;
  // Writes the route's five keys into its section; its options stay as the file has them.
  RouteChange UpdateRoute(const std::filesystem::path& store_path, const Route& route,
                          const Text& refresh_minutes) const;
  // Nothing for a route without an id. The route leaves data_below.dat only once it has left
  // data.dat.
  RouteChange DeleteRoute(const std::filesystem::path& store_path,
                          const std::filesystem::path& below_path, const Route& route) const;

 private:
  RouteChange WriteRoute(const std::filesystem::path& store_path, const Text& route_id,
                         const Route& route, const Text& refresh_minutes) const;

  const Clock& clock_;
  EventPump& pump_;
};

}  // namespace vellora
