#include "routes/ui/route_deletion.h"

#include "routes/ui/message_window.h"

namespace vellora {

void DeleteShownRoute(RouteDeletionContext& context) {
  if (context.routes.Empty()) {
    ShowMessageWindow(context.state, MessageKindNoRoutes());
    return;
  }
  // Read before the question: a cycle running meanwhile may reload the list and the panel.
  const Text route_id = context.shown_route_id.GetText();
  ShowMessageWindow(context.state, MessageKindDeleteRoute(), {&context.shown_route_id, {}});
  if (context.state.MessageAnswer != 1 || route_id.Empty()) return;
  const RouteChange change = context.store.DeleteRoute(
      context.run_dir / "data.dat", context.run_dir / "data_below.dat", Route{.id = route_id});
  context.store.LoadRoutes(context.run_dir / "data.dat", context.routes);
  if (context.refresh_route_summary) context.refresh_route_summary();
  // Only a route that is still in data.dat is worth a word: the reloaded list still shows it.
  // data_below.dat is read by nothing and removed at exit, so a section left there is silent.
  if (!change.RouteFileChanged()) ShowMessageWindow(context.state, MessageKindWriteFailed());
}

}  // namespace vellora
