#pragma once

// A route as the editor would save it, for tests and benchmarks that write routes.

#include "platform/text.h"
#include "routes/route.h"

namespace vellora {

inline Route Listing(const Text& from_city, const Text& to_city, const Text& date,
                     const Text& target_price, const Text& alert_mode, const Text& id = Text()) {
  return {.id = id,
          .from_city = from_city,
          .to_city = to_city,
          .date = date,
          .target_price = target_price,
          .alert_mode = alert_mode};
}

}  // namespace vellora
