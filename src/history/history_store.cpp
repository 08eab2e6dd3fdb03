#include "history/history_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace vellora {
namespace {

// A write waits at most this long for another connection's lock: a search must not stall.
constexpr int kBusyTimeoutMs = 20;
// Pruning costs a scan of the time index; once per this many rows keeps it off the search path.
constexpr int kRecordsPerPrune = 1000;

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
};
static_assert(std::size(kMigrations) == kHistorySchemaVersion);

// A prepared statement released when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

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
    default:
      return SearchOutcome::kFailed;
  }
}

}  // namespace

std::string StoredTime(const LocalDateTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return text;
}

LocalDateTime TimeFromStored(std::string_view text) {
  // "2013-01-02 03:04:05": with dashes for its other separators, the clock's own reader takes it.
  if (text.size() != 19 || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return kEarliestDateTime;
  }
  std::string dashed(text);
  dashed[10] = dashed[13] = dashed[16] = '-';
  return TextToDateTime(Text::FromGbk(dashed));
}

HistoryStore::~HistoryStore() { Close(); }

void HistoryStore::Close() {
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool HistoryStore::Fail(const char* what) {
  failure_ = what;
  if (db_ != nullptr) {
    failure_ += ": ";
    failure_ += sqlite3_errmsg(db_);
  }
  Close();
  notice_pending_ = true;
  return false;
}

bool HistoryStore::TakeFailureNotice() {
  const bool pending = notice_pending_;
  notice_pending_ = false;
  return pending;
}

bool HistoryStore::Open(const std::filesystem::path& file, const LocalDateTime& now) {
  // Before SQLite sets itself up (it does on the first open): page cache slots are taken one by
  // one as pages are read, instead of 20 at once, 88 kB written through, for a file of a few
  // pages. Later it refuses, harmlessly.
  static const int kPageCacheConfigured = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  static_cast<void>(kPageCacheConfigured);
  Close();
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    return Fail("open");
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // The connection stays open for weeks and runs a statement or two a minute: SQLite's default
  // lookaside, 120 kB written through when the connection opens, would buy nothing.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_LOOKASIDE, nullptr, 512, 16);
  // A read-only file opens, but could never take a row.
  if (sqlite3_db_readonly(db_, "main") != 0) return Fail("read-only");
  // WAL keeps a reader (the chart) and the writer apart and makes a commit one append. The
  // page cache is held to 512 KiB (SQLite's default is 2 MB): the program sits in the tray for
  // weeks, and the file's pages are in the system's cache anyway.
  if (sqlite3_exec(db_,
                   "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-512;",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Fail("journal");
  }
  int version = -1;
  {
    Statement read_version(db_, "PRAGMA user_version");
    if (!read_version || sqlite3_step(read_version.get()) != SQLITE_ROW) return Fail("version");
    version = sqlite3_column_int(read_version.get(), 0);
  }
  // A file from a newer program keeps its rows; this one could only misread them.
  if (version < 0 || version > kHistorySchemaVersion) return Fail("newer file");
  for (; version < kHistorySchemaVersion; ++version) {
    const std::string step = std::string("BEGIN IMMEDIATE;") + kMigrations[version] +
                             "PRAGMA user_version=" + std::to_string(version + 1) + ";COMMIT;";
    if (sqlite3_exec(db_, step.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      return Fail("migrate");
    }
  }
  if (sqlite3_prepare_v3(db_,
                         "INSERT INTO searches(route_id, departure, arrival, departure_date,"
                         " searched_at, lowest_fare, flight_count, outcome)"
                         " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                         -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr) != SQLITE_OK) {
    return Fail("prepare");
  }
  return Prune(now);
}

bool HistoryStore::Record(const SearchRecord& record) {
  if (db_ == nullptr) return false;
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
                     sqlite3_bind_int(stmt, 8, static_cast<int>(record.outcome)) == SQLITE_OK;
  if (!bound || sqlite3_step(stmt) != SQLITE_DONE) return Fail("record");
  sqlite3_reset(stmt);
  if (++records_since_prune_ >= kRecordsPerPrune) return Prune(record.searched_at);
  return true;
}

bool HistoryStore::Prune(const LocalDateTime& now, int max_age_days, std::int64_t max_rows) {
  if (db_ == nullptr) return false;
  records_since_prune_ = 0;
  Statement by_age(db_,
                   "DELETE FROM searches WHERE searched_at < datetime(?1, '-' || ?2 || ' days')");
  Statement by_count(db_,
                     "DELETE FROM searches WHERE id <= "
                     "(SELECT id FROM searches ORDER BY id DESC LIMIT 1 OFFSET ?1)");
  if (!by_age || !by_count || !BindText(by_age.get(), 1, StoredTime(now)) ||
      sqlite3_bind_int(by_age.get(), 2, max_age_days) != SQLITE_OK ||
      sqlite3_bind_int64(by_count.get(), 1, max_rows) != SQLITE_OK) {
    return Fail("prune");
  }
  if (sqlite3_step(by_age.get()) != SQLITE_DONE || sqlite3_step(by_count.get()) != SQLITE_DONE) {
    return Fail("prune");
  }
  return true;
}

std::vector<SearchRecord> HistoryStore::RouteHistory(const Text& route_id, int limit) {
  std::vector<SearchRecord> records;
  if (db_ == nullptr) return records;
  Statement select(db_,
                   "SELECT route_id, departure, arrival, departure_date, searched_at, lowest_fare,"
                   " flight_count, outcome FROM searches WHERE route_id = ?1"
                   " ORDER BY id DESC LIMIT ?2");
  if (!select || !BindText(select.get(), 1, route_id.ToUtf8()) ||
      sqlite3_bind_int(select.get(), 2, limit) != SQLITE_OK) {
    return records;
  }
  sqlite3_stmt* stmt = select.get();
  // A route's rows repeat the same few names: each is converted once.
  struct Converted {
    std::string utf8;
    Text text;
  };
  Converted names[4];
  const auto name = [&](int column) {
    std::string utf8 = ColumnText(stmt, column);
    Converted& last = names[column];
    if (utf8 != last.utf8 || last.text.Empty()) last = {utf8, Text::FromUtf8(utf8)};
    return last.text;
  };
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    SearchRecord record;
    record.route_id = name(0);
    record.departure = name(1);
    record.arrival = name(2);
    record.departure_date = name(3);
    record.searched_at = TimeFromStored(ColumnText(stmt, 4));
    if (sqlite3_column_type(stmt, 5) != SQLITE_NULL) {
      record.lowest_fare = sqlite3_column_double(stmt, 5);
    }
    record.flight_count = sqlite3_column_int(stmt, 6);
    record.outcome = OutcomeOf(sqlite3_column_int64(stmt, 7));
    records.push_back(std::move(record));
  }
  std::reverse(records.begin(), records.end());
  return records;
}

FailingRun HistoryStore::FailingRunOf(const Text& route_id) {
  FailingRun run;
  if (db_ == nullptr) return run;
  Statement select(
      db_,
      "SELECT COUNT(*), MIN(searched_at) FROM searches WHERE route_id = ?1 AND id > "
      "(SELECT COALESCE(MAX(id), 0) FROM searches WHERE route_id = ?1 AND outcome = 0)");
  if (!select || !BindText(select.get(), 1, route_id.ToUtf8()) ||
      sqlite3_step(select.get()) != SQLITE_ROW) {
    return run;
  }
  run.count = sqlite3_column_int(select.get(), 0);
  if (run.count > 0) run.since = TimeFromStored(ColumnText(select.get(), 1));
  return run;
}

}  // namespace vellora
