#pragma once

// The search history: every search of a route, by the cycle or by hand, as one row of an SQLite
// file (history.db beside data.dat). The store lives on the GUI thread, so it never waits for
// another program's lock: a row that meets a busy file waits in memory for the next search. A
// file that fails for another reason turns the store off until the next attempt to open it.
// The file's upkeep, copying its log and thinning old rows, runs on a thread of the store's own.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vellora {

class HistoryUpkeep;
class StatementCache;

enum class SearchOutcome : int {
  kFaresFound = 0,
  kNothingFound = 1,  // the site answered with no flights
  kFailed = 2,        // no page came back, or not one the program could read
  kBlocked = 3,       // the site refused to answer (429, 503 or 403): it limits its callers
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
  // An old row stands for the searches of its hour or day that were thinned into it: how many
  // besides the one it began as, and how many searches of them all found fares besides the row
  // itself when its outcome says it did. Its fare is the lowest of them, its time that fare's.
  int replaced = 0;
  int replaced_with_fares = 0;
  friend bool operator==(const SearchRecord&, const SearchRecord&) = default;
};
// The searches a row stands for, and how many of them found fares.
int SearchesOf(const SearchRecord& record);
int SearchesWithFaresOf(const SearchRecord& record);

// Whose history a search belongs to. Route ids name only the second a route was made, so two
// routes a year apart can share one: the cities and the date the route was searched with are
// part of its key.
struct RouteKey {
  Text route_id;
  Text departure;
  Text arrival;
  Text departure_date;
  friend bool operator==(const RouteKey&, const RouteKey&) = default;
};
RouteKey KeyOf(const SearchRecord& record);

// What turned the store off, as the status line names it.
enum class HistoryFault {
  kNone,
  kCannotOpen,
  kReadOnly,
  kNewerFile,
  kDiskFull,
  kDamaged,
  kDiskError,
  kOther,
};

// What the program has to say about the store, once each time it happens.
enum class HistoryNotice {
  kNone,
  kWentOff,  // a fault turned it off
  kBack,     // it opened again after one
};

// The searches since a route's last search that found fares. A route whose date floats counts
// its rounds: one begins with the search of its own date, and a fare on any of its dates ends the
// run.
struct FailingRun {
  int count = 0;
  LocalDateTime since;   // the first of them
  bool blocked = false;  // the route's latest search was refused by the site; not counted
};

// Every route keeps its searches of the last 400 days: each one of the last two days, then one
// row per date searched and hour, and after 30 days one per date searched and day.
inline constexpr int kHistoryMaxAgeDays = 400;
inline constexpr int kHistoryFullDetailDays = 2;
inline constexpr int kHistoryHourlyDays = 30;
// Rows one thinning step looks at, at most: a step holds the file a few milliseconds.
inline constexpr int kHistoryThinRowsPerStep = 32;
// Bumped with every change of the tables; an older file is migrated on open.
inline constexpr int kHistorySchemaVersion = 3;
// Rows that met a busy file wait for the next search, at most this many; the oldest give way.
inline constexpr std::size_t kHistoryWaitingRowsAtMost = 256;

class HistoryStore {
 public:
  HistoryStore();
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Opens or creates the file, and has it thinned as of `now` on the store's own thread. False,
  // with the store off, when the file cannot be used. A file another program holds locked
  // opens, and is set up (tables, thinning) at a later record.
  bool Open(const std::filesystem::path& file, const LocalDateTime& now);
  // Opens the file of the last Open again when a fault turned the store off; true when on.
  bool ReopenIfOff(const LocalDateTime& now);
  bool IsOn() const { return db_ != nullptr; }

  // One row, in one short transaction, together with the rows still waiting for a busy file;
  // then the file is thinned as of the row's time on the store's own thread. A search of a day
  // around the route's own date names that date in `route_date`: the route's failing run counts
  // its rounds. False when the row did not land: it waits when the file was busy, and a fault
  // turns the store off.
  bool Record(const SearchRecord& record, const Text& route_date = Text());

  // The route's searches, oldest first; the newest `limit` of them.
  std::vector<SearchRecord> RouteHistory(const RouteKey& route, int limit = 20000);
  // The searches of the route's id and cities on its own date and on the `days` days before and
  // after it (a route whose date floats searches those too), oldest first; the newest `limit`.
  std::vector<SearchRecord> RouteHistoryAroundDate(const RouteKey& route, int days,
                                                   int limit = 20000);
  // Whether there is any search of the route's id and cities on one of those days but its own.
  bool HasSearchesAroundDate(const RouteKey& route, int days);
  // Kept beside the rows as they are recorded: one look-up, whatever the history holds.
  FailingRun FailingRunOf(const RouteKey& route);

  // One thinning step as of `now` on this store's connection, as the store's own thread takes
  // them: rows past the age limit go, and rows past the full-detail and hourly ages are folded
  // into their hour's or day's row, oldest first, at most `rows` of them. True while older rows
  // still wait for a step; a busy file leaves them for a later one.
  bool Thin(const LocalDateTime& now, int rows = kHistoryThinRowsPerStep);
  bool ThinningBehind() const { return thinning_behind_; }
  // The store's own thread has work: the log's copy, or old rows to thin.
  bool Tidying() const;

  // Rows that met a busy file when they were recorded (each counted once), and rows given up
  // while waiting (pushed out by newer ones, or lost with a fault).
  std::int64_t BusyRows() const { return busy_rows_; }
  std::int64_t DroppedRows() const { return dropped_rows_; }
  std::size_t WaitingRows() const { return waiting_.size(); }

  // What happened since the last call: each going off and each coming back (a row landed after
  // it was off) is said once; a store that keeps failing in between says nothing more.
  HistoryNotice TakeNotice();
  // Why the store went off; what SQLite said about it.
  HistoryFault Fault() const { return fault_; }
  const std::string& FailureText() const { return failure_; }

 private:
  bool Fail(const char* what, HistoryFault fault);
  bool FailOrWait(const char* what, int code);
  bool SetUp(const LocalDateTime& now);
  bool WriteWaitingRows();
  int InsertRow(const SearchRecord& record);
  int KeepRun(const SearchRecord& record, const Text& route_date);
  void Close();
  void StopUpkeep();

  struct WaitingRow {
    SearchRecord record;
    Text route_date;
  };

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  std::unique_ptr<StatementCache> kept_;
  std::unique_ptr<HistoryUpkeep> upkeep_;
  bool set_up_ = false;  // tables there and the insert prepared
  bool thinning_behind_ = false;
  std::deque<WaitingRow> waiting_;
  std::int64_t busy_rows_ = 0;
  std::int64_t dropped_rows_ = 0;
  HistoryNotice notice_ = HistoryNotice::kNone;
  bool off_said_ = false;  // went off, and no row has landed since
  HistoryFault fault_ = HistoryFault::kNone;
  std::string failure_;
};

// "2013-01-11 09:05:03": how the file keeps times, sortable as text.
std::string StoredTime(const LocalDateTime& time);
// The time of a StoredTime text; year 100 for anything else.
LocalDateTime TimeFromStored(std::string_view text);

}  // namespace vellora
