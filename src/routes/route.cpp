#include "routes/route.h"

#include <utility>

#include "routes/route_store.h"

namespace vellora {

bool Route::SameListing(const Route& other) const {
  return id == other.id && from_city == other.from_city && to_city == other.to_city &&
         date == other.date && target_price == other.target_price && alert_mode == other.alert_mode;
}

const Route* RouteList::At(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= routes_.size()) return nullptr;
  return &routes_[static_cast<std::size_t>(row)];
}

bool RouteList::StillShows(int row, const Route& route) const {
  const Route* shown = At(row);
  return shown != nullptr && shown->SameListing(route);
}

void RouteList::Clear() {
  routes_.clear();
  if (view_ != nullptr) view_->DeleteAllRows();
}

void RouteList::Append(Route route) {
  if (view_ != nullptr) {
    const int row = view_->AppendRow(route.id);
    view_->SetCell(row, kColumnFromCity, route.from_city);
    view_->SetCell(row, kColumnToCity, route.to_city);
    view_->SetCell(row, kColumnDate, route.date);
    view_->SetCell(row, kColumnTargetPrice, route.target_price);
    view_->SetCell(row, kColumnAlertMode, route.alert_mode);
  }
  routes_.push_back(std::move(route));
}

void RouteList::SetOptions(const Text& route_id, const RouteOptions& options,
                           const std::vector<Text>& unreadable_options) {
  for (Route& route : routes_) {
    if (route.id != route_id) continue;
    route.options = options;
    route.unreadable_options = unreadable_options;
  }
}

}  // namespace vellora
