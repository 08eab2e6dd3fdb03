#pragma once

#include <filesystem>
#include <functional>

#include "platform/ui.h"
#include "routes/route_editing.h"
#include "routes/route_store.h"

namespace vellora {

// What the delete button works with, handed over by the main window.
struct RouteDeletionContext {
  RouteEditingState& state;
  const RouteStore& store;  // MainRouteStore
  std::filesystem::path run_dir;
  RouteList& routes;                            // shown in 超级列表框_监控列表
  const Label& shown_route_id;                  // 透明标签_ID_左侧
  std::function<void()> refresh_route_summary;  // RefreshRouteSummary of the main window
};

// The delete button: after the user's confirmation removes the route whose id the summary panel
// shows from data.dat and data_below.dat, reloads the list and refreshes the summary panel.
void DeleteShownRoute(RouteDeletionContext& context);

}  // namespace vellora
