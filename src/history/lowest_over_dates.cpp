#include "history/lowest_over_dates.h"

namespace vellora {

LowestOverDates FoldLowestOverDates(const std::vector<SearchRecord>& rows, const Text& own_date) {
  LowestOverDates folded;
  for (const SearchRecord& row : rows) {
    if (row.departure_date == own_date) {
      folded.cycles.push_back(row);
      continue;
    }
    if (folded.cycles.empty()) continue;
    folded.other_dates = true;
    SearchRecord& cycle = folded.cycles.back();
    if (row.lowest_fare && (!cycle.lowest_fare || *row.lowest_fare < *cycle.lowest_fare)) {
      // The cycle stays where its own date's search put it on the time axis.
      const LocalDateTime began = cycle.searched_at;
      cycle = row;
      cycle.searched_at = began;
    }
  }
  return folded;
}

}  // namespace vellora
