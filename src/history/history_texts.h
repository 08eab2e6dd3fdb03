#pragma once

// What the program says about a route's history: the health tooltip, the tray tip, the CSV
// export.

#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "platform/text.h"

namespace vellora {

// A route counts as failing after this many searches in a row without fares.
inline constexpr int kFailingRunLength = 3;

// The monitor-list tooltip of a failing route; empty for a route that is not failing.
Text FailingRouteTip(const FailingRun& run);

// The status line when the history goes off for a fault, naming it, and when it is back.
Text HistoryPausedStatus(HistoryFault fault);
Text HistoryResumedStatus();

// The tray tip: "Vellora", with the number of failing routes when there are any.
Text TrayTipWithFailures(int failing_routes, bool site_blocked = false);

// "￥680", or "" for none.
Text FareText(std::optional<double> fare);
// How the chart and the export name an outcome.
Text OutcomeText(SearchOutcome outcome);

// One fare and when it was found.
struct TimedFare {
  double fare = 0;
  LocalDateTime at;
  friend bool operator==(const TimedFare&, const TimedFare&) = default;
};

// The lowest, highest and latest fare of a history (the earliest of equal fares); none without
// fares.
struct FareSummary {
  std::optional<TimedFare> lowest;
  std::optional<TimedFare> highest;
  std::optional<TimedFare> latest;
};
FareSummary SummarizeFares(const std::vector<SearchRecord>& records);

// "最低 ￥560  2013-01-11 09:05:03"; "最低 -" without a fare.
Text SummaryLine(const char* caption_utf8, const std::optional<TimedFare>& fare);

// The history as a spreadsheet file: UTF-8 with a byte-order mark, CRLF lines, a header line
// and one line per search, oldest first.
std::string HistoryCsv(const std::vector<SearchRecord>& records);

}  // namespace vellora
