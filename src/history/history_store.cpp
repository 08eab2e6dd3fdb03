#include "history/history_store.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace vellora {
namespace {

// The store runs on the GUI thread, which must not wait for another program's lock (a database
// browser, a backup): a busy file answers at once, and the row waits for the next search. Only
// the store's own upkeep thread is waited for, a few milliseconds at most (HistoryUpkeep::GiveWay).
constexpr int kBusyTimeoutMs = 0;

// The migrations from each version to the next, in order: step i brings version i to i + 1.
constexpr const char* kMigrations[] = {
    "CREATE TABLE searches("
    "  id INTEGER PRIMARY KEY,"
    "  route_id TEXT NOT NULL,"
    "  departure TEXT NOT NULL,"
    "  arrival TEXT NOT NULL,"
    "  departure_date TEXT NOT NULL,"
    "  searched_at TEXT NOT NULL,"
    "  lowest_fare REAL,"
    "  flight_count INTEGER NOT NULL,"
    "  outcome INTEGER NOT NULL);"
    "CREATE INDEX searches_by_route ON searches(route_id, id);"
    "CREATE INDEX searches_by_time ON searches(searched_at);",
    // Outcome 3, a search the site refused, joins the three: the tables stay, and a program
    // that knows only those refuses the file rather than reading its blocked searches as failed.
    "",
    // Thinning: old rows stand for the searches folded into them. Rows are walked in the order
    // they came (by id), so the time index goes; the route's own index takes the whole key.
    // Each route's failing run is kept beside its rows, taken once from the rows there are.
    "ALTER TABLE searches ADD COLUMN replaced INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE searches ADD COLUMN replaced_with_fares INTEGER NOT NULL DEFAULT 0;"
    "DROP INDEX searches_by_route;"
    "DROP INDEX searches_by_time;"
    "CREATE INDEX searches_by_key ON searches(route_id, departure, arrival, departure_date, id);"
    "CREATE TABLE thinning(tier INTEGER PRIMARY KEY, next_id INTEGER NOT NULL);"
    "CREATE TABLE runs("
    "  route_id TEXT NOT NULL,"
    "  departure TEXT NOT NULL,"
    "  arrival TEXT NOT NULL,"
    "  departure_date TEXT NOT NULL,"
    "  failing INTEGER NOT NULL,"
    "  since TEXT,"
    "  blocked INTEGER NOT NULL,"
    "  round_found INTEGER NOT NULL,"
    "  PRIMARY KEY(route_id, departure, arrival, departure_date)) WITHOUT ROWID;"
    "INSERT INTO runs SELECT s.route_id, s.departure, s.arrival, s.departure_date,"
    "  SUM(s.outcome <> 3), MIN(CASE WHEN s.outcome <> 3 THEN s.searched_at END),"
    "  (SELECT outcome FROM searches WHERE id = k.last_id) = 3, SUM(s.outcome <> 3) = 0"
    " FROM (SELECT route_id, departure, arrival, departure_date,"
    "         MAX(CASE WHEN outcome = 0 THEN id ELSE 0 END) AS last_found, MAX(id) AS last_id"
    "       FROM searches GROUP BY route_id, departure, arrival, departure_date) AS k"
    " JOIN searches AS s ON s.route_id = k.route_id AND s.departure = k.departure"
    "  AND s.arrival = k.arrival AND s.departure_date = k.departure_date AND s.id > k.last_found"
    " GROUP BY s.route_id, s.departure, s.arrival, s.departure_date;",
};
static_assert(std::size(kMigrations) == kHistorySchemaVersion);

// A prepared statement released when it goes out of scope; one of the store's kept statements
// is only reset, ready for the next use.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  explicit Statement(sqlite3_stmt* kept) : stmt_(kept), kept_(true) {}
  ~Statement() {
    if (!kept_) {
      sqlite3_finalize(stmt_);
    } else if (stmt_ != nullptr) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool kept_ = false;
};

}  // namespace

namespace {

bool BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                           SQLITE_TRANSIENT) == SQLITE_OK;
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text == nullptr ? std::string() : std::string(text, sqlite3_column_bytes(stmt, column));
}

SearchOutcome OutcomeOf(std::int64_t value) {
  switch (value) {
    case 0:
      return SearchOutcome::kFaresFound;
    case 1:
      return SearchOutcome::kNothingFound;
    case 3:
      return SearchOutcome::kBlocked;
    default:
      return SearchOutcome::kFailed;
  }
}

bool IsBusy(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

HistoryFault FaultOf(int code) {
  switch (code & 0xFF) {
    case SQLITE_CANTOPEN:
      return HistoryFault::kCannotOpen;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return HistoryFault::kReadOnly;
    case SQLITE_FULL:
      return HistoryFault::kDiskFull;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return HistoryFault::kDamaged;
    case SQLITE_IOERR:
      return HistoryFault::kDiskError;
    default:
      return HistoryFault::kOther;
  }
}

// A month either side is more than any route searches around its date.
constexpr int kMostDaysAroundADate = 31;

// What a select of whole records reads, in the order ReadNewestFirst takes it.
constexpr const char* kRecordColumns =
    "SELECT route_id, departure, arrival, departure_date, searched_at, lowest_fare,"
    " flight_count, outcome, replaced, replaced_with_fares FROM searches WHERE ";

// The thinning tiers, as the thinning table keys their walks, and how much of a stored time
// names a tier's bucket: "2013-01-11 09" an hour, "2013-01-11" a day.
constexpr int kHourlyTier = 1;
constexpr int kDailyTier = 2;
constexpr std::size_t kHourLength = 13;
constexpr std::size_t kDayLength = 10;

// The conditions that pick one route's rows, bound as ?1 to ?4.
constexpr const char* kRouteRows =
    "route_id = ?1 AND departure = ?2 AND arrival = ?3 AND departure_date = ?4";

bool BindKey(sqlite3_stmt* stmt, const RouteKey& route) {
  return BindText(stmt, 1, route.route_id.ToUtf8()) &&
         BindText(stmt, 2, route.departure.ToUtf8()) && BindText(stmt, 3, route.arrival.ToUtf8()) &&
         BindText(stmt, 4, route.departure_date.ToUtf8());
}

// The rows of a select of kRecordColumns, which come newest first, as records oldest first.
// One row of a select of kRecordColumns from `column` on.
void ReadCounts(sqlite3_stmt* stmt, int column, SearchRecord& record) {
  const auto* time = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  record.searched_at =
      time == nullptr ? kEarliestDateTime
                      : TimeFromStored(std::string_view(time, sqlite3_column_bytes(stmt, column)));
  if (sqlite3_column_type(stmt, column + 1) != SQLITE_NULL) {
    record.lowest_fare = sqlite3_column_double(stmt, column + 1);
  }
  record.flight_count = sqlite3_column_int(stmt, column + 2);
  record.outcome = OutcomeOf(sqlite3_column_int64(stmt, column + 3));
  record.replaced = sqlite3_column_int(stmt, column + 4);
  record.replaced_with_fares = sqlite3_column_int(stmt, column + 5);
}

std::vector<SearchRecord> ReadNewestFirst(sqlite3_stmt* stmt) {
  std::vector<SearchRecord> records;
  // A route's rows repeat the same few names and dates: each is converted once.
  std::map<std::string, Text, std::less<>> converted;
  const auto name = [&](int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const std::string_view utf8 = bytes == nullptr
                                      ? std::string_view()
                                      : std::string_view(bytes, sqlite3_column_bytes(stmt, column));
    auto found = converted.find(utf8);
    if (found == converted.end()) {
      found = converted.emplace(std::string(utf8), Text::FromUtf8(std::string(utf8))).first;
    }
    return found->second;
  };
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    SearchRecord record;
    record.route_id = name(0);
    record.departure = name(1);
    record.arrival = name(2);
    record.departure_date = name(3);
    ReadCounts(stmt, 4, record);
    records.push_back(std::move(record));
  }
  std::reverse(records.begin(), records.end());
  return records;
}

}  // namespace

int SearchesOf(const SearchRecord& record) { return 1 + record.replaced; }

int SearchesWithFaresOf(const SearchRecord& record) {
  return (record.outcome == SearchOutcome::kFaresFound ? 1 : 0) + record.replaced_with_fares;
}

RouteKey KeyOf(const SearchRecord& record) {
  return {record.route_id, record.departure, record.arrival, record.departure_date};
}

std::string StoredTime(const LocalDateTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return text;
}

LocalDateTime TimeFromStored(std::string_view text) {
  // "2013-01-02 03:04:05", read in place: a chart reads thousands of them.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return kEarliestDateTime;
  }
  const auto number = [&](std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const LocalDateTime time{number(0, 4),  number(5, 2),  number(8, 2),
                           number(11, 2), number(14, 2), number(17, 2)};
  if (time.year < 100 || !IsValidDate(time.year, time.month, time.day) || time.hour < 0 ||
      time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
      time.second > 59) {
    return kEarliestDateTime;
  }
  return time;
}

// Statements prepared once for a connection and kept while it is open.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  ~StatementCache() {
    for (const auto& [sql, stmt] : kept_) sqlite3_finalize(stmt);
  }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  sqlite3* db() const { return db_; }
  sqlite3_stmt* Get(const std::string& sql) {
    if (const auto found = kept_.find(sql); found != kept_.end()) return found->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
      sqlite3_finalize(stmt);
      return nullptr;
    }
    kept_.emplace(sql, stmt);
    return stmt;
  }

 private:
  sqlite3* db_;
  std::map<std::string, sqlite3_stmt*> kept_;
};

namespace {

// Folds row `id` into the route's row before it when both are of one hour or day (the first
// `bucket` characters of their times).
int FoldIntoPrevious(StatementCache& kept, std::int64_t id, const SearchRecord& row,
                     std::size_t bucket) {
  // The route's row before this one was folded already: it is its hour's or day's row, and this
  // one joins it when it is of the same.
  const std::string sql =
      std::string(kRecordColumns) + kRouteRows + " AND id < ?5 ORDER BY id DESC LIMIT 1";
  const std::string with_id = "SELECT id, " + sql.substr(std::string("SELECT ").size());
  Statement select(kept.Get(with_id));
  if (!select || !BindKey(select.get(), KeyOf(row)) ||
      sqlite3_bind_int64(select.get(), 5, id) != SQLITE_OK) {
    return sqlite3_extended_errcode(kept.db());
  }
  const int step = sqlite3_step(select.get());
  if (step == SQLITE_DONE) return SQLITE_DONE;
  if (step != SQLITE_ROW) return step;
  const std::int64_t into = sqlite3_column_int64(select.get(), 0);
  SearchRecord folded;
  ReadCounts(select.get(), 5, folded);
  if (StoredTime(folded.searched_at).substr(0, bucket) !=
      StoredTime(row.searched_at).substr(0, bucket)) {
    return SQLITE_DONE;
  }
  const int with_fares = SearchesWithFaresOf(folded) + SearchesWithFaresOf(row);
  if (row.lowest_fare && (!folded.lowest_fare || *row.lowest_fare < *folded.lowest_fare)) {
    folded.searched_at = row.searched_at;
    folded.lowest_fare = row.lowest_fare;
    folded.flight_count = row.flight_count;
  }
  // Outcomes are numbered from the best news: fares, none, a failure, a refusal.
  folded.outcome = std::min(folded.outcome, row.outcome);
  folded.replaced += row.replaced + 1;
  folded.replaced_with_fares = with_fares - (folded.outcome == SearchOutcome::kFaresFound ? 1 : 0);
  Statement update(
      kept.Get("UPDATE searches SET searched_at = ?1, lowest_fare = ?2, flight_count = ?3,"
               " outcome = ?4, replaced = ?5, replaced_with_fares = ?6 WHERE id = ?7"));
  Statement drop(kept.Get("DELETE FROM searches WHERE id = ?1"));
  if (!update || !drop || !BindText(update.get(), 1, StoredTime(folded.searched_at)) ||
      (folded.lowest_fare ? sqlite3_bind_double(update.get(), 2, *folded.lowest_fare)
                          : sqlite3_bind_null(update.get(), 2)) != SQLITE_OK ||
      sqlite3_bind_int(update.get(), 3, folded.flight_count) != SQLITE_OK ||
      sqlite3_bind_int(update.get(), 4, static_cast<int>(folded.outcome)) != SQLITE_OK ||
      sqlite3_bind_int(update.get(), 5, folded.replaced) != SQLITE_OK ||
      sqlite3_bind_int(update.get(), 6, folded.replaced_with_fares) != SQLITE_OK ||
      sqlite3_bind_int64(update.get(), 7, into) != SQLITE_OK ||
      sqlite3_bind_int64(drop.get(), 1, id) != SQLITE_OK) {
    return sqlite3_extended_errcode(kept.db());
  }
  const int updated = sqlite3_step(update.get());
  if (updated != SQLITE_DONE) return updated;
  return sqlite3_step(drop.get());
}

// Folds the rows older than `cutoff_time` of one tier, where its walk stopped, at most `rows`
// of them; `rows` goes below zero when they were used up before the tier's end.
int ThinTier(StatementCache& kept, const LocalDateTime& cutoff_time, int tier, int& rows,
             const std::atomic<bool>* give_way) {
  // Where the tier's walk stopped; the hourly walk skips what the daily one has folded.
  const auto next_of = [&kept](int of) -> std::int64_t {
    Statement select(kept.Get("SELECT next_id FROM thinning WHERE tier = ?1"));
    if (!select || sqlite3_bind_int(select.get(), 1, of) != SQLITE_OK ||
        sqlite3_step(select.get()) != SQLITE_ROW) {
      return 0;
    }
    return sqlite3_column_int64(select.get(), 0);
  };
  std::int64_t next = next_of(tier);
  if (tier == kHourlyTier) next = std::max(next, next_of(kDailyTier));
  const std::int64_t started = next;
  const std::string cutoff = StoredTime(cutoff_time);
  struct Row {
    std::int64_t id;
    SearchRecord record;
  };
  std::vector<Row> batch;
  bool reached = false;  // a row of the tier's age: every older one is folded
  if (rows > 0) {
    const std::string sql = std::string(kRecordColumns) + "id >= ?1 ORDER BY id LIMIT ?2";
    // The id is not among the record's columns: the rowid comes after them.
    const std::string with_id = "SELECT id, " + sql.substr(std::string("SELECT ").size());
    Statement select(kept.Get(with_id));
    if (!select || sqlite3_bind_int64(select.get(), 1, next) != SQLITE_OK ||
        sqlite3_bind_int(select.get(), 2, rows) != SQLITE_OK) {
      return sqlite3_extended_errcode(kept.db());
    }
    int step = SQLITE_DONE;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
      if (ColumnText(select.get(), 5) >= cutoff) {
        reached = true;
        break;
      }
      Row row{sqlite3_column_int64(select.get(), 0), {}};
      row.record.route_id = Text::FromUtf8(ColumnText(select.get(), 1));
      row.record.departure = Text::FromUtf8(ColumnText(select.get(), 2));
      row.record.arrival = Text::FromUtf8(ColumnText(select.get(), 3));
      row.record.departure_date = Text::FromUtf8(ColumnText(select.get(), 4));
      ReadCounts(select.get(), 5, row.record);
      batch.push_back(std::move(row));
    }
    if (step == SQLITE_DONE && static_cast<int>(batch.size()) < rows) reached = true;
    if (step != SQLITE_DONE && step != SQLITE_ROW) return step;
  }
  const std::size_t bucket = tier == kDailyTier ? kDayLength : kHourLength;
  int folded = 0;
  for (const Row& row : batch) {
    // The window wants the file: the step ends with what it has folded.
    if (give_way != nullptr && give_way->load(std::memory_order_relaxed)) {
      reached = false;
      break;
    }
    const int code = FoldIntoPrevious(kept, row.id, row.record, bucket);
    if (code != SQLITE_DONE) return code;
    next = row.id + 1;
    ++folded;
  }
  rows -= folded;
  if (!reached) rows = std::min(rows, -1);  // used up before the tier's end
  if (next == started) return SQLITE_DONE;
  Statement write(kept.Get("INSERT OR REPLACE INTO thinning(tier, next_id) VALUES(?1, ?2)"));
  if (!write || sqlite3_bind_int(write.get(), 1, tier) != SQLITE_OK ||
      sqlite3_bind_int64(write.get(), 2, next) != SQLITE_OK) {
    return sqlite3_extended_errcode(kept.db());
  }
  return sqlite3_step(write.get());
}

// One thinning step as of `now`, in one transaction: rows past the age limit go, then rows past
// the full-detail and hourly ages are folded, oldest first, at most `rows` of them; it ends
// early, with what it has done, once `give_way` is set. SQLITE_OK when it was committed, with
// `behind` set while older rows wait for another step; otherwise the code of what failed, with
// the transaction still open.
int ThinStep(StatementCache& kept, const LocalDateTime& now, int rows, bool& behind,
             const std::atomic<bool>* give_way = nullptr) {
  sqlite3* db = kept.db();
  const int begun = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  if (begun != SQLITE_OK) return begun;
  int left = rows;
  behind = false;
  int code = SQLITE_DONE;
  {
    // Rows come in the order they were searched: the oldest are the first ids.
    std::vector<std::int64_t> expired;
    {
      Statement oldest(kept.Get("SELECT id, searched_at FROM searches ORDER BY id LIMIT ?1"));
      if (!oldest || sqlite3_bind_int(oldest.get(), 1, left + 1) != SQLITE_OK) {
        code = sqlite3_extended_errcode(db);
      }
      const std::string cutoff = StoredTime(AddDays(now, -kHistoryMaxAgeDays));
      while (code == SQLITE_DONE && sqlite3_step(oldest.get()) == SQLITE_ROW &&
             ColumnText(oldest.get(), 1) < cutoff) {
        expired.push_back(sqlite3_column_int64(oldest.get(), 0));
      }
    }
    if (static_cast<int>(expired.size()) > left) {
      expired.pop_back();
      behind = true;
    }
    Statement drop(kept.Get("DELETE FROM searches WHERE id = ?1"));
    int dropped = 0;
    for (const std::int64_t id : expired) {
      if (code != SQLITE_DONE) break;
      if (give_way != nullptr && give_way->load(std::memory_order_relaxed)) {
        behind = true;
        break;
      }
      if (!drop) {
        code = sqlite3_extended_errcode(db);
        break;
      }
      sqlite3_reset(drop.get());
      sqlite3_bind_int64(drop.get(), 1, id);
      code = sqlite3_step(drop.get());
      ++dropped;
    }
    left -= dropped;
  }
  if (code == SQLITE_DONE) {
    code = ThinTier(kept, AddDays(now, -kHistoryHourlyDays), kDailyTier, left, give_way);
  }
  if (code == SQLITE_DONE) {
    code = ThinTier(kept, AddDays(now, -kHistoryFullDetailDays), kHourlyTier, left, give_way);
  }
  if (code == SQLITE_DONE) code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (code != SQLITE_DONE && code != SQLITE_OK) return code;
  // A tier that used up what was left is behind too.
  behind = behind || left < 0;
  return SQLITE_OK;
}

// The log is copied into the file once it holds this many pages (SQLite's own default is 1000,
// done by the writer itself).
constexpr int kWalPagesPerCheckpoint = 256;
// Between two thinning steps, the window's rows find the file free; after a step that met a
// busy file, another program holds it, most likely for a while.
constexpr auto kPauseAfterStep = std::chrono::milliseconds(20);
constexpr auto kPauseAfterBusy = std::chrono::seconds(1);
// The upkeep thread's nice value (Linux gives each thread its own).
constexpr int kUpkeepNice = 10;
// How long the window's connection waits for the upkeep's step to end: a row at most, well
// under a millisecond, asked for in turns of 0.2 ms; 5 ms in all.
constexpr auto kGiveWayWait = std::chrono::microseconds(200);
constexpr int kGiveWayTries = 25;

}  // namespace

// The file's upkeep, on a thread of its own with a connection of its own: copying the
// write-ahead log into the file (a checkpoint writes megabytes and syncs the disk, tens of
// milliseconds) and thinning old rows (a file the program slept through a month of, or one of
// an older program, holds hundreds of thousands). The window's thread spends neither; its rows
// meet the file busy at most for the few milliseconds of one step, and wait for the next search.
// The thread never waits for a lock, and the store never waits for it but when it closes.
class HistoryUpkeep {
 public:
  explicit HistoryUpkeep(std::filesystem::path file)
      : file_(std::move(file)), thread_([this] { Run(); }) {}
  ~HistoryUpkeep() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  HistoryUpkeep(const HistoryUpkeep&) = delete;
  HistoryUpkeep& operator=(const HistoryUpkeep&) = delete;

  void AskToCopy() {
    {
      const std::lock_guard lock(mutex_);
      copy_asked_ = true;
      working_.store(true, std::memory_order_release);
    }
    wake_.notify_one();
  }
  // Thinning steps as of `now` until no older rows wait.
  void AskToThin(const LocalDateTime& now) {
    {
      const std::lock_guard lock(mutex_);
      thin_asked_ = true;
      thin_now_ = now;
      working_.store(true, std::memory_order_release);
    }
    wake_.notify_one();
  }
  // A copy or a thinning step asked and not yet done; read without a lock.
  bool Working() const { return working_.load(std::memory_order_acquire); }

  // The window's connection met the file busy, for the `tries`th time. While this thread's
  // step holds it, the step is asked to end, which it does within a row, and the window waits
  // for that: true, try again. Held by anyone else, or for too long: false, at once.
  bool GiveWay(int tries) {
    if (!stepping_.load(std::memory_order_acquire) || tries >= kGiveWayTries) return false;
    give_way_.store(true, std::memory_order_relaxed);
    std::this_thread::sleep_for(kGiveWayWait);
    return true;
  }

  static int OnBusy(void* upkeep, int tries) {
    return static_cast<HistoryUpkeep*>(upkeep)->GiveWay(tries) ? 1 : 0;
  }
  static int OnCommit(void* upkeep, sqlite3*, const char*, int pages) {
    if (pages >= kWalPagesPerCheckpoint) static_cast<HistoryUpkeep*>(upkeep)->AskToCopy();
    return SQLITE_OK;
  }

 private:
  void Run() {
    // Below the window's thread: on a machine of two cores, busy with a search or a build, the
    // upkeep gives way rather than delay a repaint.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kUpkeepNice);
    auto pause = std::chrono::milliseconds(0);
    for (;;) {
      bool copy = false;
      std::optional<LocalDateTime> thin;
      {
        std::unique_lock lock(mutex_);
        if (pause.count() > 0) {
          wake_.wait_for(lock, pause, [this] { return copy_asked_ || stopping_; });
        }
        wake_.wait(lock, [this] { return copy_asked_ || thin_asked_ || stopping_; });
        if (stopping_) break;
        copy = copy_asked_;
        copy_asked_ = false;
        if (!copy) {
          thin = thin_now_;
          thin_asked_ = false;
        }
      }
      pause = std::chrono::milliseconds(0);
      if (Opened()) {
        if (copy) {
          CopyLog();
        } else if (thin) {
          bool behind = false;
          give_way_.store(false, std::memory_order_relaxed);
          stepping_.store(true, std::memory_order_release);
          const int code = ThinStep(*kept_, *thin, kHistoryThinRowsPerStep, behind, &give_way_);
          if (code != SQLITE_OK) {
            if (sqlite3_get_autocommit(db_) == 0) {
              sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            // A busy file is tried again; any other fault the window's store meets itself.
            behind = IsBusy(code);
          }
          stepping_.store(false, std::memory_order_release);
          if (behind) {
            pause = IsBusy(code) ? kPauseAfterBusy : kPauseAfterStep;
            const std::lock_guard lock(mutex_);
            if (!thin_asked_) {
              thin_asked_ = true;
              thin_now_ = *thin;
            }
          }
        }
      }
      const std::lock_guard lock(mutex_);
      if (!copy_asked_ && !thin_asked_) working_.store(false, std::memory_order_release);
    }
    Close();
  }

  // A connection learns that the file keeps a log when it first reads it; until then a
  // checkpoint does nothing. A log that grew (a new file's tables, the file locked by another
  // program for a while) is cut back to 4 MiB when this connection starts it over.
  bool Opened() {
    if (db_ != nullptr) return true;
    if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_,
                     "PRAGMA schema_version; PRAGMA journal_size_limit=4194304;"
                     " PRAGMA synchronous=NORMAL; PRAGMA cache_size=-512;"
                     " PRAGMA wal_autocheckpoint=0;",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      Close();
      return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_wal_hook(db_, &HistoryUpkeep::OnCommit, this);
    kept_.emplace(db_);
    return true;
  }
  void Close() {
    kept_.reset();
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  void CopyLog() {
    int in_log = 0;
    int copied = 0;
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &in_log, &copied) ==
            SQLITE_OK &&
        in_log > 0 && copied == in_log) {
      // All of it is in the file: the next write starts the log over, and syncs the disk for
      // its new header. That write is this one, the version the file has, rather than the
      // window's next row; a row that meets it waits for the next search.
      sqlite3_exec(db_, restart_.c_str(), nullptr, nullptr, nullptr);
    }
  }

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  std::optional<StatementCache> kept_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool copy_asked_ = false;
  bool thin_asked_ = false;
  LocalDateTime thin_now_;
  bool stopping_ = false;
  std::atomic<bool> working_{false};
  std::atomic<bool> stepping_{false};  // a thinning step holds the file
  std::atomic<bool> give_way_{false};  // the window waits for it
  const std::string restart_ = "PRAGMA user_version=" + std::to_string(kHistorySchemaVersion);
  std::thread thread_;
};

HistoryStore::~HistoryStore() {
  // Rows that met a busy file get a last try, with the upkeep ended.
  if (set_up_ && !waiting_.empty()) {
    StopUpkeep();
    WriteWaitingRows();
  }
  Close();
}

void HistoryStore::StopUpkeep() {
  if (!upkeep_) return;
  // Its hooks go with it.
  sqlite3_busy_handler(db_, nullptr, nullptr);
  sqlite3_wal_hook(db_, nullptr, nullptr);
  upkeep_.reset();
}

HistoryStore::HistoryStore() = default;

bool HistoryStore::Tidying() const { return upkeep_ && upkeep_->Working(); }

void HistoryStore::Close() {
  StopUpkeep();
  kept_.reset();
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  sqlite3_close_v2(db_);
  db_ = nullptr;
  set_up_ = false;
}

bool HistoryStore::Fail(const char* what, HistoryFault fault) {
  failure_ = what;
  if (db_ != nullptr) {
    failure_ += ": ";
    failure_ += sqlite3_errmsg(db_);
  }
  fault_ = fault;
  Close();
  // A row the file refused for a real fault might be refused again: it is not kept.
  dropped_rows_ += static_cast<std::int64_t>(waiting_.size());
  waiting_.clear();
  if (!off_said_) {
    off_said_ = true;
    notice_ = HistoryNotice::kWentOff;
  }
  return false;
}

bool HistoryStore::FailOrWait(const char* what, int code) {
  if (!IsBusy(code)) return Fail(what, FaultOf(code));
  if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return true;
}

HistoryNotice HistoryStore::TakeNotice() {
  const HistoryNotice notice = notice_;
  notice_ = HistoryNotice::kNone;
  return notice;
}

bool HistoryStore::Open(const std::filesystem::path& file, const LocalDateTime& now) {
  // Before SQLite sets itself up (it does on the first open): page cache slots are taken one by
  // one as pages are read, instead of 20 at once, 88 kB written through, for a file of a few
  // pages. Later it refuses, harmlessly.
  static const int kPageCacheConfigured = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  static_cast<void>(kPageCacheConfigured);
  Close();
  file_ = file;
  const int opened =
      sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (opened != SQLITE_OK) return Fail("open", FaultOf(opened));
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db_, 1);
  kept_ = std::make_unique<StatementCache>(db_);
  // The connection stays open for weeks and runs a statement or two a minute: SQLite's default
  // lookaside, 120 kB written through when the connection opens, would buy nothing.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_LOOKASIDE, nullptr, 512, 16);
  // A read-only file opens, but could never take a row.
  if (sqlite3_db_readonly(db_, "main") != 0) return Fail("read-only", HistoryFault::kReadOnly);
  return SetUp(now);
}

bool HistoryStore::ReopenIfOff(const LocalDateTime& now) {
  if (db_ != nullptr) return true;
  if (file_.empty()) return false;
  return Open(file_, now);
}

bool HistoryStore::SetUp(const LocalDateTime& now) {
  // WAL keeps a reader (the chart) and the writer apart and makes a commit one append. The
  // page cache is held to 512 KiB (SQLite's default is 2 MB): the program sits in the tray for
  // weeks, and the file's pages are in the system's cache anyway.
  const int journal =
      sqlite3_exec(db_,
                   "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-512;"
                   " PRAGMA wal_autocheckpoint=0;",
                   nullptr, nullptr, nullptr);
  if (journal != SQLITE_OK) return FailOrWait("journal", journal);
  int version = -1;
  {
    Statement read_version(db_, "PRAGMA user_version");
    if (!read_version) return FailOrWait("version", sqlite3_extended_errcode(db_));
    const int step = sqlite3_step(read_version.get());
    if (step != SQLITE_ROW) return FailOrWait("version", step);
    version = sqlite3_column_int(read_version.get(), 0);
  }
  // A file from a newer program keeps its rows; this one could only misread them.
  if (version < 0 || version > kHistorySchemaVersion) {
    return Fail("newer file", HistoryFault::kNewerFile);
  }
  // The steps a file needs, in one transaction: a new file's log holds each page once.
  if (version < kHistorySchemaVersion) {
    std::string steps = "BEGIN IMMEDIATE;";
    for (; version < kHistorySchemaVersion; ++version) steps += kMigrations[version];
    steps += "PRAGMA user_version=" + std::to_string(kHistorySchemaVersion) + ";COMMIT;";
    const int migrated = sqlite3_exec(db_, steps.c_str(), nullptr, nullptr, nullptr);
    if (migrated != SQLITE_OK) return FailOrWait("migrate", migrated);
  }
  const int prepared = sqlite3_prepare_v3(db_,
                                          "INSERT INTO searches(route_id, departure, arrival,"
                                          " departure_date, searched_at, lowest_fare,"
                                          " flight_count, outcome, replaced,"
                                          " replaced_with_fares)"
                                          " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                                          -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr);
  if (prepared != SQLITE_OK) return FailOrWait("prepare", prepared);
  if (!upkeep_) {
    upkeep_ = std::make_unique<HistoryUpkeep>(file_);
    sqlite3_wal_hook(db_, &HistoryUpkeep::OnCommit, upkeep_.get());
    // Replaces the time-out of 0: busy at once, but for the upkeep's own step.
    sqlite3_busy_handler(db_, &HistoryUpkeep::OnBusy, upkeep_.get());
  }
  set_up_ = true;
  upkeep_->AskToThin(now);
  return IsOn();
}

bool HistoryStore::Record(const SearchRecord& record, const Text& route_date) {
  if (db_ == nullptr) return false;
  waiting_.push_back({record, route_date});
  if (waiting_.size() > kHistoryWaitingRowsAtMost) {
    waiting_.pop_front();
    ++dropped_rows_;
  }
  if (!set_up_ && !SetUp(record.searched_at)) return false;
  if (set_up_ && WriteWaitingRows()) {
    // Back once a row lands again: a file that opens but refuses every row is still off.
    if (off_said_) {
      off_said_ = false;
      // Off and back before anyone heard of it: nothing to say.
      notice_ = notice_ == HistoryNotice::kWentOff ? HistoryNotice::kNone : HistoryNotice::kBack;
    }
    upkeep_->AskToThin(record.searched_at);
    return true;
  }
  if (IsOn()) ++busy_rows_;
  return false;
}

int HistoryStore::InsertRow(const SearchRecord& record) {
  sqlite3_stmt* stmt = insert_;
  sqlite3_reset(stmt);
  const bool bound = BindText(stmt, 1, record.route_id.ToUtf8()) &&
                     BindText(stmt, 2, record.departure.ToUtf8()) &&
                     BindText(stmt, 3, record.arrival.ToUtf8()) &&
                     BindText(stmt, 4, record.departure_date.ToUtf8()) &&
                     BindText(stmt, 5, StoredTime(record.searched_at)) &&
                     (record.lowest_fare ? sqlite3_bind_double(stmt, 6, *record.lowest_fare)
                                         : sqlite3_bind_null(stmt, 6)) == SQLITE_OK &&
                     sqlite3_bind_int(stmt, 7, record.flight_count) == SQLITE_OK &&
                     sqlite3_bind_int(stmt, 8, static_cast<int>(record.outcome)) == SQLITE_OK &&
                     sqlite3_bind_int(stmt, 9, record.replaced) == SQLITE_OK &&
                     sqlite3_bind_int(stmt, 10, record.replaced_with_fares) == SQLITE_OK;
  const int code = bound ? sqlite3_step(stmt) : sqlite3_extended_errcode(db_);
  sqlite3_reset(stmt);
  return code;
}

bool HistoryStore::WriteWaitingRows() {
  // One transaction for the rows that waited and the new one: all land, or all wait.
  const int begun = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (begun != SQLITE_OK) {
    FailOrWait("record", begun);
    return false;
  }
  for (const WaitingRow& row : waiting_) {
    int written = InsertRow(row.record);
    if (written == SQLITE_DONE) written = KeepRun(row.record, row.route_date);
    if (written != SQLITE_DONE) {
      FailOrWait("record", written);
      return false;
    }
  }
  const int committed = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (committed != SQLITE_OK) {
    FailOrWait("record", committed);
    return false;
  }
  waiting_.clear();
  return true;
}

std::vector<SearchRecord> HistoryStore::RouteHistory(const RouteKey& route, int limit) {
  if (db_ == nullptr || !set_up_) return {};
  const std::string sql = std::string(kRecordColumns) + kRouteRows + " ORDER BY id DESC LIMIT ?5";
  Statement select(db_, sql.c_str());
  if (!select || !BindKey(select.get(), route) ||
      sqlite3_bind_int(select.get(), 5, limit) != SQLITE_OK) {
    return {};
  }
  return ReadNewestFirst(select.get());
}

namespace {

// The route's own date as the route has it, then the `days` days either side as the monitor
// records them (two-digit months and days). A date that does not read has no days around it.
std::vector<std::string> DatesAround(const RouteKey& route, int days) {
  std::vector<std::string> dates{route.departure_date.ToUtf8()};
  const LocalDateTime own = TextToDateTime(route.departure_date);
  if (own != kEarliestDateTime) {
    for (int day = 1; day <= std::clamp(days, 0, kMostDaysAroundADate); ++day) {
      for (const int sign : {-1, 1}) {
        dates.push_back(DepartureDateText(AddDays(own, sign * day)).ToUtf8());
      }
    }
  }
  return dates;
}

// The condition on the route's id and cities and `count` dates, and its binding.
std::string RouteOnDates(std::size_t count) {
  std::string sql = "route_id = ?1 AND departure = ?2 AND arrival = ?3 AND departure_date IN (";
  for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ", ?";
  return sql + ") ";
}
bool BindRouteOnDates(sqlite3_stmt* stmt, const RouteKey& route,
                      const std::vector<std::string>& dates) {
  if (!BindText(stmt, 1, route.route_id.ToUtf8()) || !BindText(stmt, 2, route.departure.ToUtf8()) ||
      !BindText(stmt, 3, route.arrival.ToUtf8())) {
    return false;
  }
  int index = 4;
  for (const std::string& date : dates) {
    if (!BindText(stmt, index++, date)) return false;
  }
  return true;
}

}  // namespace

std::vector<SearchRecord> HistoryStore::RouteHistoryAroundDate(const RouteKey& route, int days,
                                                               int limit) {
  if (db_ == nullptr || !set_up_) return {};
  const std::vector<std::string> dates = DatesAround(route, days);
  const std::string sql =
      std::string(kRecordColumns) + RouteOnDates(dates.size()) + "ORDER BY id DESC LIMIT ?";
  Statement select(db_, sql.c_str());
  if (!select || !BindRouteOnDates(select.get(), route, dates) ||
      sqlite3_bind_int(select.get(), static_cast<int>(dates.size()) + 4, limit) != SQLITE_OK) {
    return {};
  }
  return ReadNewestFirst(select.get());
}

bool HistoryStore::HasSearchesAroundDate(const RouteKey& route, int days) {
  if (db_ == nullptr || !set_up_) return false;
  std::vector<std::string> dates = DatesAround(route, days);
  dates.erase(dates.begin());
  if (dates.empty()) return false;
  // One step down the route's index, however many searches it has.
  const std::string sql = "SELECT 1 FROM searches WHERE " + RouteOnDates(dates.size()) + "LIMIT 1";
  Statement any(db_, sql.c_str());
  return any && BindRouteOnDates(any.get(), route, dates) && sqlite3_step(any.get()) == SQLITE_ROW;
}

FailingRun HistoryStore::FailingRunOf(const RouteKey& route) {
  FailingRun run;
  if (db_ == nullptr || !set_up_) return run;
  const std::string sql =
      std::string("SELECT failing, since, blocked FROM runs WHERE ") + kRouteRows;
  Statement select(kept_->Get(sql));
  if (!select || !BindKey(select.get(), route) || sqlite3_step(select.get()) != SQLITE_ROW) {
    return run;
  }
  run.count = sqlite3_column_int(select.get(), 0);
  if (run.count > 0) run.since = TimeFromStored(ColumnText(select.get(), 1));
  run.blocked = sqlite3_column_int(select.get(), 2) != 0;
  return run;
}

int HistoryStore::KeepRun(const SearchRecord& record, const Text& route_date) {
  const RouteKey route{record.route_id, record.departure, record.arrival,
                       route_date.Empty() ? record.departure_date : route_date};
  const bool own_date = record.departure_date == route.departure_date;
  int failing = 0;
  std::string since;
  bool blocked = false;
  bool round_found = false;
  {
    const std::string sql =
        std::string("SELECT failing, since, blocked, round_found FROM runs WHERE ") + kRouteRows;
    Statement select(kept_->Get(sql));
    if (!select || !BindKey(select.get(), route)) return sqlite3_extended_errcode(db_);
    const int step = sqlite3_step(select.get());
    if (step == SQLITE_ROW) {
      failing = sqlite3_column_int(select.get(), 0);
      since = ColumnText(select.get(), 1);
      blocked = sqlite3_column_int(select.get(), 2) != 0;
      round_found = sqlite3_column_int(select.get(), 3) != 0;
    } else if (step != SQLITE_DONE) {
      return step;
    }
  }
  // Searches the site refused say nothing of the route: they neither fail nor end a run.
  blocked = record.outcome == SearchOutcome::kBlocked;
  const bool found = record.outcome == SearchOutcome::kFaresFound;
  if (blocked) {
    // The run stands as it was.
  } else if (found && (own_date || !round_found)) {
    failing = 0;
    since.clear();
    round_found = true;
  } else if (own_date) {
    // The search of the route's own date begins its round; the other dates only join it.
    if (failing++ == 0) since = StoredTime(record.searched_at);
    round_found = false;
  }
  Statement write(
      kept_->Get("INSERT OR REPLACE INTO runs(route_id, departure, arrival, departure_date,"
                 " failing, since, blocked, round_found) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
  if (!write || !BindKey(write.get(), route) ||
      sqlite3_bind_int(write.get(), 5, failing) != SQLITE_OK ||
      !(since.empty() ? sqlite3_bind_null(write.get(), 6) == SQLITE_OK
                      : BindText(write.get(), 6, since)) ||
      sqlite3_bind_int(write.get(), 7, blocked ? 1 : 0) != SQLITE_OK ||
      sqlite3_bind_int(write.get(), 8, round_found ? 1 : 0) != SQLITE_OK) {
    return sqlite3_extended_errcode(db_);
  }
  return sqlite3_step(write.get());
}

bool HistoryStore::Thin(const LocalDateTime& now, int rows) {
  if (db_ == nullptr || !set_up_) return false;
  bool behind = false;
  const int code = ThinStep(*kept_, now, rows, behind);
  if (code != SQLITE_OK) {
    FailOrWait("thin", code);
    return thinning_behind_;
  }
  thinning_behind_ = behind;
  return thinning_behind_;
}

}  // namespace vellora
