#include "routes/ui/route_deletion.h"

#include "routes/ui/message_window.h"

namespace vellora {

void DeleteShownRoute(RouteDeletionContext& context) {
  if (context.monitor_list.RowCount() == 0) {
    ShowMessageWindow(context.state, MessageKindNoRoutes());
    return;
  }
  // Read before the question: a cycle running meanwhile may reload the list and the panel.
  const Text route_id = context.shown_route_id.GetText();
  ShowMessageWindow(context.state, MessageKindDeleteRoute(), {&context.shown_route_id, {}});
  if (context.state.MessageAnswer != 1 || route_id.Empty()) return;
  const std::error_code error = context.store.DeleteRoute(
      context.run_dir / "data.dat", context.run_dir / "data_below.dat", route_id);
  context.store.LoadRoutes(context.run_dir / "data.dat", context.monitor_list);
  if (context.refresh_route_summary) context.refresh_route_summary();
  // The reloaded list still shows the route; say why.
  if (error) ShowMessageWindow(context.state, MessageKindWriteFailed());
}

}  // namespace vellora
