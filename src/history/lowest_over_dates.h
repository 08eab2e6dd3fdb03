#pragma once

// A route whose date floats is searched on the days around its date too, one row per date. Its
// chart can show the lowest fare over those days: one point per search cycle.

#include <vector>

#include "history/history_store.h"
#include "platform/text.h"

namespace vellora {

struct LowestOverDates {
  // One record per cycle, oldest first: the cycle's cheapest search (its date, fare and flights)
  // at the time of the own date's search that began it; a cycle without fares is that search.
  std::vector<SearchRecord> cycles;
  // Whether some cycle took in a search of another date.
  bool other_dates = false;
};

// Folds a route's searches on its date and around it, oldest first (RouteHistoryAroundDate), into
// cycles. The monitor searches the own date first, so each search of `own_date` begins a cycle
// and the other dates' searches after it join it; those before the first search of the own date
// are left out, as their cycle began before the rows do. Of equal fares the earlier search wins.
LowestOverDates FoldLowestOverDates(const std::vector<SearchRecord>& rows, const Text& own_date);

}  // namespace vellora
