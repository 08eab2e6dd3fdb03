#pragma once

// A route as everything that works on routes knows it: its five keys in data.dat and its
// options, read once per load of the file. The store writes it, the monitor searches it, the
// windows show it; nobody reads a route back out of a list's cells.

#include <cstddef>
#include <vector>

#include "platform/text.h"
#include "platform/ui.h"
#include "routes/route_options.h"

namespace vellora {

struct Route {
  Text id{};  // the section's name: month, day, hour, minute and second it was added
  Text from_city{};
  Text to_city{};
  Text date{};          // 2013-01-20, as stored
  Text target_price{};  // as stored; a whole number of yuan when typed in the editor
  Text alert_mode{};    // 气泡 or 音乐; anything else alerts by neither
  RouteOptions options{};
  // Option keys present whose values do not read: they count as absent, and while one is
  // there the monitor marks and alerts nothing for the route.
  std::vector<Text> unreadable_options{};

  // "北京-上海", as the summary panel and the status line name a route.
  Text Cities() const { return from_city + Text::FromGbk("-") + to_city; }
  // Whether the other shows as the same row of the monitor list: the five keys and the id.
  bool SameListing(const Route& other) const;
};

// The routes of the last load of data.dat, in the file's order, and the monitor list that shows
// them row for row (none for a program without a display). Only a load changes which routes
// there are; a nested handler may reload while a caller waits, so callers hold copies and look
// again after each wait. GUI thread only.
class RouteList {
 public:
  explicit RouteList(ListView* view = nullptr) : view_(view) {}

  std::size_t Count() const { return routes_.size(); }
  bool Empty() const { return routes_.empty(); }
  const std::vector<Route>& All() const { return routes_; }
  // Row `row`'s route; nullptr outside the rows.
  const Route* At(int row) const;
  // Whether row `row` still shows `route` (its listing; the options may have changed since).
  bool StillShows(int row, const Route& route) const;
  ListView* View() const { return view_; }

  void Clear();
  void Append(Route route);
  // New options for every route of this id, after the options window saved them.
  void SetOptions(const Text& route_id, const RouteOptions& options,
                  const std::vector<Text>& unreadable_options);

 private:
  ListView* view_;
  std::vector<Route> routes_;
};

}  // namespace vellora
