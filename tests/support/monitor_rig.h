#pragma once

// The monitor shown on controls in memory, for tests and benchmarks: the route list over the
// monitor list, the face over the controls, and the context that carries both.

#include <cstdint>
#include <utility>

#include "monitor/list_face.h"
#include "monitor/monitor_context.h"

namespace vellora::testing {

struct ListRig {
  ListRig(MonitorState& state, ListFace::Controls controls, Timer& timer,
          const std::int32_t& refresh_minutes, EventPump& pump, const Clock& clock,
          const RouteStore& store, ListFace::Hooks hooks = ListFace::Hooks())
      : routes(&controls.monitor_list),
        face(controls, std::move(hooks)),
        context{.state = state,
                .face = face,
                .routes = routes,
                .refresh_timer = timer,
                .refresh_minutes = refresh_minutes,
                .pump = pump,
                .clock = clock,
                .route_store = store,
                .run_dir = controls.run_dir} {}

  RouteList routes;
  ListFace face;
  MonitorContext context;
};

}  // namespace vellora::testing
