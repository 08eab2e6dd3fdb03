#pragma once

// The search history: every search of a route, by the cycle or by hand, as one row of an SQLite
// file (history.db beside data.dat). The store lives on the GUI thread. A file that cannot be
// opened or written turns the store off for the rest of the run instead of holding up a search.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vellora {

enum class SearchOutcome : int {
  kFaresFound = 0,
  kNothingFound = 1,  // the site answered with no flights
  kFailed = 2,        // no page came back, or not one the program could read
};

struct SearchRecord {
  Text route_id;
  Text departure;
  Text arrival;
  Text departure_date;  // as the monitor list shows it: 2013-01-20
  LocalDateTime searched_at;
  std::optional<double> lowest_fare;  // yuan; none when nothing was found or it had no number
  int flight_count = 0;
  SearchOutcome outcome = SearchOutcome::kFailed;
  friend bool operator==(const SearchRecord&, const SearchRecord&) = default;
};

// The searches since a route's last search that found fares.
struct FailingRun {
  int count = 0;
  LocalDateTime since;  // the first of them
};

inline constexpr int kHistoryMaxAgeDays = 400;
inline constexpr std::int64_t kHistoryMaxRows = 200000;
// Bumped with every change of the tables; an older file is migrated on open.
inline constexpr int kHistorySchemaVersion = 1;

class HistoryStore {
 public:
  HistoryStore() = default;
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Opens or creates the file and prunes it as of `now`. False, with the store off, when the
  // file cannot be used.
  bool Open(const std::filesystem::path& file, const LocalDateTime& now);
  bool IsOn() const { return db_ != nullptr; }

  // One row, in one short transaction. A failure turns the store off.
  bool Record(const SearchRecord& record);

  // The route's searches, oldest first; the newest `limit` of them.
  std::vector<SearchRecord> RouteHistory(const Text& route_id, int limit = 20000);
  FailingRun FailingRunOf(const Text& route_id);

  // Drops rows older than `max_age_days` before `now`, then all but the newest `max_rows`.
  bool Prune(const LocalDateTime& now, int max_age_days = kHistoryMaxAgeDays,
             std::int64_t max_rows = kHistoryMaxRows);

  // True once after the store went off, so the program says so once.
  bool TakeFailureNotice();
  // What SQLite said about the failure that turned the store off.
  const std::string& FailureText() const { return failure_; }

 private:
  bool Fail(const char* what);
  void Close();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  int records_since_prune_ = 0;
  bool notice_pending_ = false;
  std::string failure_;
};

// "2013-01-11 09:05:03": how the file keeps times, sortable as text.
std::string StoredTime(const LocalDateTime& time);
// The time of a StoredTime text; year 100 for anything else.
LocalDateTime TimeFromStored(std::string_view text);

}  // namespace vellora
