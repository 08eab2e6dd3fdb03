/*
 * Holds the route editor's decisions apart from its windows: the texts the message window shows
 * for each kind, date helpers for the editor's date box, the alert mode the editor's choices stand
 * for, and the save of an edited route. A save trims the fields, refuses equal cities, writes
 * through the RouteStore, reloads the monitor list, then re-reads the refresh interval from its
 * file to re-arm the timer.
 */
#include "routes/route_editing.h"

#include <chrono>
#include <tuple>

#include "platform/ini.h"

namespace vellora {

const Text& MessageKindDeleteRoute() { return "删除航线"_gbk; }
const Text& MessageKindNoRoutes() { return "暂无航线"_gbk; }
const Text& MessageKindBadDate() { return "日期错误"_gbk; }
const Text& MessageKindSameCities() { return "城市相同"_gbk; }
const Text& MessageKindWriteFailed() { return "写入失败"_gbk; }
const Text& MessageKindIntervalNotSaved() { return "刷新时间未保存"_gbk; }

const Text& PickerTargetDeparture() { return "自选出发"_gbk; }
const Text& PickerTargetArrival() { return "自选到达"_gbk; }

Text MessageText(const Text& kind, const Text& shown_route_id) {
  // Kinds are matched by text; any other kind gives the empty text, and only the deletion text
  // uses the shown id.
  if (kind == MessageKindDeleteRoute())
    return "是否确定删除ID="_gbk + shown_route_id + "的航线?"_gbk;
  if (kind == MessageKindNoRoutes()) return "当前没有记录！"_gbk;
  if (kind == MessageKindBadDate()) return "日期选择错误！"_gbk;
  if (kind == MessageKindSameCities()) return "到达城市不能与出发城市相同！"_gbk;
  if (kind == MessageKindWriteFailed()) return "航线未能写入文件，请检查磁盘后重试！"_gbk;
  if (kind == MessageKindIntervalNotSaved()) return "航线已保存，但刷新时间未能写入文件！"_gbk;
  return Text();
}

LocalDateTime OneDayLater(const LocalDateTime& moment) {
  using namespace std::chrono;
  // Calendar arithmetic on sys_days carries across months and years: 2013-01-31 gives 2013-02-01,
  // 2012-12-31 gives 2013-01-01; the time of day is copied unchanged.
  const year_month_day date{
      sys_days{year{moment.year} / month{static_cast<unsigned>(moment.month)} /
               day{static_cast<unsigned>(moment.day)}} +
      days{1}};
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          moment.hour,
          moment.minute,
          moment.second};
}

bool IsBefore(const LocalDateTime& moment, const LocalDateTime& now) {
  const auto key = [](const LocalDateTime& t) {
    // Tuples compare field by field from the year down, so an equal moment is not before.
    return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second);
  };
  return key(moment) < key(now);
}

Text AlertModeOf(bool bubble_selected, bool music_selected) {
  // Music is checked first, so with both chosen the mode is music.
  if (music_selected) return "音乐"_gbk;
  if (bubble_selected) return "气泡"_gbk;
  return Text();
}

SaveOutcome SaveEditedRoute(const RouteEditingState& state, const RouteStore& store,
                            const Route& edited, const Text& refresh_minutes,
                            RouteSaveTargets& targets) {
  Route route = edited;
  // Trimmed before the comparison, so a city typed with a trailing blank still counts as equal to
  // the same city without it; nothing is written on equal cities.
  route.from_city = TrimBlanks(edited.from_city);
  route.to_city = TrimBlanks(edited.to_city);
  if (route.from_city == route.to_city) return SaveOutcome::kSameCities;
  route.target_price = TrimBlanks(edited.target_price);

  // Read once: handlers nested in the reload's dispatch may change the state.
  const std::filesystem::path store_path = state.EditorStorePath;
  const bool add_mode = state.EditorAddMode == 1;
  RouteChange change;
  if (add_mode) {
    change = store.AddRoute(store_path, route, refresh_minutes);
  } else if (state.EditorModifyMode == 1) {
    // An update takes the id from the editing state, never from the edited route.
    route.id = state.EditedRouteId;
    change = store.UpdateRoute(store_path, route, refresh_minutes);
  }
  if (!change.RouteFileChanged()) return SaveOutcome::kWriteFailed;

  store.LoadRoutes(store_path, targets.routes);
  if (add_mode && !targets.routes.Empty() && targets.show_first_route_summary) {
    targets.show_first_route_summary();
  }
  // The interval is read back from the file rather than taken from the argument, so when that file
  // refused it the timer keeps the stored value.
  targets.refresh_minutes = ReadRefreshMinutes(RefreshTimePath(store_path));
  targets.refresh_timer.SetPeriod(RefreshPeriodMs(targets.refresh_minutes));
  return change.companion_file ? SaveOutcome::kIntervalNotSaved : SaveOutcome::kSaved;
}

}  // namespace vellora
