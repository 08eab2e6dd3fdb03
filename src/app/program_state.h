#pragma once

// The program-wide state: created at start-up, gone at process end, used on the GUI thread.

#include <cstdint>
#include <memory>

#include "monitor/monitor.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "routes/route_editing.h"
#include "routes/route_store.h"
#include "side/side_state.h"

namespace vellora {

struct ProgramState {
  ProgramState(const Clock& clock, EventPump& pump)
      : MainRouteStore(clock, pump), EditorRouteStore(clock, pump) {}

  std::int32_t ExitAnswer = 0;      // 1 once the user confirmed the exit
  std::int32_t RefreshMinutes = 0;  // the stored refresh interval
  std::int32_t MenuRow = 0;         // the row the route menu was opened on, -1 for none
  RouteStore MainRouteStore;
  RouteStore EditorRouteStore;
  MonitorState Monitor;       // MonitorBusy, LastRefreshDate
  RouteEditingState Editing;  // the editor's, the picker's and the message window's flags
  // FriendLinkUrls, UsageCountText; shared with the side loader threads, which may outlive the
  // main window.
  std::shared_ptr<SideState> Side = std::make_shared<SideState>();
};

}  // namespace vellora
