#pragma once

// What the route editor, the city picker and the message window decide, apart from the windows
// that show it: the routes subsystem's share of the program-wide state, the save of an edited
// route, and the dates the editor works with.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/clock.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "routes/route_store.h"

namespace vellora {

// The routes subsystem's share of the program-wide state; used on the GUI thread only.
struct RouteEditingState {
  std::int32_t EditorAddMode = 0;     // 1 while the editor is open to add a route
  std::int32_t EditorModifyMode = 0;  // 1 while the editor is open to modify a route
  std::filesystem::path EditorStorePath;
  Text EditedRouteId;
  Text MessageKind;                 // the message the message window shows
  std::int32_t MessageAnswer = 0;   // 1 after a confirmed deletion, 0 after a cancelled one
  std::int32_t CityPickerOpen = 0;  // 1 while a city picker exists
  Text CityPickerTarget;            // which box a picked city goes to
};

// The message window's kinds.
const Text& MessageKindDeleteRoute();  // 删除航线
const Text& MessageKindNoRoutes();     // 暂无航线
const Text& MessageKindBadDate();      // 日期错误
const Text& MessageKindSameCities();   // 城市相同
// A save or deletion that the route file did not take (a full disk, a read-only directory).
const Text& MessageKindWriteFailed();  // 写入失败
// A save that stored the route, but not the refresh interval in Refresh_time.dat.
const Text& MessageKindIntervalNotSaved();  // 刷新时间未保存

// CityPickerTarget's values.
const Text& PickerTargetDeparture();  // 自选出发
const Text& PickerTargetArrival();    // 自选到达

// The message window's text for a kind; `shown_route_id` is the id the summary panel shows.
Text MessageText(const Text& kind, const Text& shown_route_id);

// The same moment a day later (the date box's default).
LocalDateTime OneDayLater(const LocalDateTime& moment);
// Whether `moment` lies before `now`, date and time of day together.
bool IsBefore(const LocalDateTime& moment, const LocalDateTime& now);

// The alert mode the editor's two choices stand for: 音乐 when music is chosen, else 气泡 when
// the balloon is, else none.
Text AlertModeOf(bool bubble_selected, bool music_selected);

// The main window's parts that a save works on, handed over by the main window.
struct RouteSaveTargets {
  RouteList& routes;     // shown in 超级列表框_监控列表
  Timer& refresh_timer;  // 时钟_定时刷新
  std::int32_t& refresh_minutes;
  // Shows the summary panel filled from row 0, leaving the status line alone.
  std::function<void()> show_first_route_summary;
};

enum class SaveOutcome {
  kSaved,
  kSameCities,   // nothing written: the user must change a city
  kWriteFailed,  // the route file did not take the route: nothing reloaded, the editor stays
  // The route is stored and the list reloaded, as after kSaved, but Refresh_time.dat did not
  // take the interval: the timer runs on what the file still holds.
  kIntervalNotSaved,
};

// Saves the route as the editor's controls hold it (its id aside; cities and price are trimmed
// here) with the interval list's `refresh_minutes`: refuses equal cities, adds or updates the
// route in the editor's store file, reloads the routes, re-reads the refresh interval and
// re-arms the timer.
// Once data.dat has taken the route the save goes on to the end, whatever became of the
// interval: a route in the file is in the list.
SaveOutcome SaveEditedRoute(const RouteEditingState& state, const RouteStore& store,
                            const Route& edited, const Text& refresh_minutes,
                            RouteSaveTargets& targets);

}  // namespace vellora
