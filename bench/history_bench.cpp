// The search history at its size after a year: 50 routes searched every 3 minutes on 7 dates
// each (日期浮动=3), kept as the thinning keeps it (each search of the last 2 days, one row per
// date and hour up to 30 days, one per date and day up to a year), written straight into the
// file. Then: its size, one search's record with the queries the window runs after it, the
// longest of those over a cycle, and the price chart opening on one route. Last, the thinning
// itself, on a file of 1,000,000 rows that were never thinned: its longest step and how long it
// takes to catch up.
//   build/release/bench/bench_history
#include <sqlite3.h>
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "history/ui/price_chart_window.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoutes = 50;
constexpr int kDates = 7;
constexpr int kDays = 365;
constexpr int kSearchMinutes = 3;
const LocalDateTime kNow{2031, 6, 1, 12, 0, 0};

double Ms(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// Moves a time back by whole minutes, keeping its second. Floor division picks the day, so hour
// and minute never go negative: from 12:00, 2,880 minutes gives total -2160, days
// -((2160+1439)/1440) = -2, and 720 minutes left, so 12:00 two days earlier.
LocalDateTime MinutesBefore(const LocalDateTime& time, int minutes) {
  const int total = time.hour * 60 + time.minute - minutes;
  const int days = total >= 0 ? total / 1440 : -((-total + 1439) / 1440);
  LocalDateTime moved = AddDays(time, days);
  moved.hour = (total - days * 1440) / 60;
  moved.minute = (total - days * 1440) % 60;
  return moved;
}

// One monitored route and the departure dates its searches cover.
struct BenchRoute {
  Text id;
  Text departure;
  Text arrival;
  Text own_date;
  // Seven in all, matching kDates: the own date, then one day before and after, two days, three
  // days.
  std::vector<Text> dates;  // the own date first
};

// Builds kRoutes routes over ten cities. The arrival index is offset from the departure by (i/10 +
// 1) % 10, which is 1 to 5 for i below 50, so no route flies to its own city. Own dates run from
// July 10 to 19.
std::vector<BenchRoute> Routes() {
  const char* cities[] = {"北京", "上海", "广州", "深圳", "成都",
                          "杭州", "西安", "重庆", "武汉", "南京"};
  std::vector<BenchRoute> routes;
  for (int i = 0; i < kRoutes; ++i) {
    BenchRoute route;
    char id[16];
    // Ids are "06" followed by the route number padded to eight digits.
    std::snprintf(id, sizeof id, "06%08d", i);
    route.id = Text::FromGbk(id);
    route.departure = Text::FromUtf8(cities[i % 10]);
    route.arrival = Text::FromUtf8(cities[(i / 10 + i + 1) % 10]);
    const LocalDateTime own{2031, 7, 10 + i % 10, 0, 0, 0};
    route.own_date = DepartureDateText(own);
    route.dates.push_back(route.own_date);
    for (int day = 1; day <= 3; ++day) {
      route.dates.push_back(DepartureDateText(AddDays(own, -day)));
      route.dates.push_back(DepartureDateText(AddDays(own, day)));
    }
    routes.push_back(std::move(route));
  }
  return routes;
}

// Writes rows oldest first, as the program would have, through one prepared insert.
class RowWriter {
 public:
  // Prepares one ten-column insert into the searches table; Cycle rebinds and reuses it for every
  // row.
  explicit RowWriter(sqlite3* db) : db_(db) {
    sqlite3_prepare_v2(db,
                       "INSERT INTO searches(route_id, departure, arrival, departure_date,"
                       " searched_at, lowest_fare, flight_count, outcome, replaced,"
                       " replaced_with_fares) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                       -1, &insert_, nullptr);
  }
  ~RowWriter() { sqlite3_finalize(insert_); }
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;
  // Every route on every date at `at`, each row standing for `searches` searches.
  void Cycle(const std::vector<BenchRoute>& routes, const LocalDateTime& at, int searches) {
    const std::string time = StoredTime(at);
    for (const BenchRoute& route : routes) {
      for (const Text& date : route.dates) {
        ++count_;
        const bool failed = count_ % 40 == 0;
        Bind(1, route.id.ToUtf8());
        Bind(2, route.departure.ToUtf8());
        Bind(3, route.arrival.ToUtf8());
        Bind(4, date.ToUtf8());
        Bind(5, time);
        if (failed && searches == 1) {
          sqlite3_bind_null(insert_, 6);
        } else {
          // Fares cycle through 400 to 999 as count_ grows.
          sqlite3_bind_double(insert_, 6, 400 + static_cast<double>((count_ * 37) % 600));
        }
        sqlite3_bind_int(insert_, 7, failed && searches == 1 ? 0 : 12);
        sqlite3_bind_int(insert_, 8, failed && searches == 1 ? 2 : 0);
        // The other searches a row stands for, and how many of them had fares, one in 40 failing:
        // 20 searches gives 19 and 19, 480 gives 479 and 467.
        sqlite3_bind_int(insert_, 9, searches - 1);
        sqlite3_bind_int(insert_, 10, searches - 1 - searches / 40);
        // Reset keeps the bindings, but each of the ten is bound again before the next step
        // anyway.
        sqlite3_step(insert_);
        sqlite3_reset(insert_);
      }
    }
  }
  // Rows go in oldest first, so the id after this marks where the next section of the file begins.
  std::int64_t LastId() const { return sqlite3_last_insert_rowid(db_); }

 private:
  void Bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT has SQLite copy the text, since each string is a temporary that dies before
    // the step.
    sqlite3_bind_text(insert_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  sqlite3* db_;
  sqlite3_stmt* insert_ = nullptr;
  std::int64_t count_ = 0;
};

// Any SQL failure ends the benchmark with SQLite's message.
void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bench_history: %s\n", error);
    sqlite3_free(error);
    std::exit(1);
  }
}

// The year's file, as thinning leaves it, written straight in.
void WriteThinnedYear(const std::filesystem::path& file, const std::vector<BenchRoute>& routes) {
  {
    HistoryStore store;  // the tables, as the program makes them
    // Opened and closed in its own scope, only for its tables, before a raw connection writes the
    // rows.
    if (!store.Open(file, kNow)) std::exit(1);
  }
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  // One transaction around every insert of the year.
  Exec(db, "BEGIN");
  std::int64_t first_hourly = 0;
  std::int64_t first_full = 0;
  {
    RowWriter rows(db);
    // Daily rows for the oldest days, each standing for a day of 3-minute searches; then hourly
    // rows, each for 20; then every search of the newest days as its own row.
    for (int day = kDays; day > kHistoryHourlyDays; --day) {
      rows.Cycle(routes, MinutesBefore(kNow, day * 1440), 1440 / kSearchMinutes);
    }
    first_hourly = rows.LastId() + 1;
    for (int hour = kHistoryHourlyDays * 24; hour > kHistoryFullDetailDays * 24; --hour) {
      rows.Cycle(routes, MinutesBefore(kNow, hour * 60), 60 / kSearchMinutes);
    }
    first_full = rows.LastId() + 1;
    for (int minute = kHistoryFullDetailDays * 1440; minute > 0; minute -= kSearchMinutes) {
      rows.Cycle(routes, MinutesBefore(kNow, minute), 1);
    }
  }
  // Stores, under keys 2 and 1, the first row id of the hourly and of the full-detail section, so
  // the file's rows are marked as thinning leaves them.
  Exec(db, "INSERT OR REPLACE INTO thinning VALUES(2, " + std::to_string(first_hourly) + "), (1, " +
               std::to_string(first_full) + ")");
  Exec(db, "COMMIT");
  // Folds the write-ahead log into the main file before the size is read.
  Exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(db);
}

// 1,000,000 rows of the 50 routes over 60 days, every search kept, as a file before thinning.
void WriteUnthinned(const std::filesystem::path& file, const std::vector<BenchRoute>& routes) {
  {
    HistoryStore store;
    if (!store.Open(file, kNow)) std::exit(1);
  }
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  Exec(db, "BEGIN");
  {
    RowWriter rows(db);
    // 1,000,000 / 350 gives 2,857 cycles, and 86,400 minutes / 2,857 gives one cycle every 30
    // minutes: 999,950 rows over about 59 and a half days.
    const int cycles = 1000000 / (kRoutes * kDates);
    const int every = 60 * 1440 / cycles;
    for (int cycle = cycles; cycle > 0; --cycle) {
      rows.Cycle(routes, MinutesBefore(kNow, cycle * every), 1);
    }
  }
  Exec(db, "COMMIT");
  Exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(db);
}

// The database plus its write-ahead log when one exists; a missing log leaves an error and adds
// nothing.
double FileMb(const std::filesystem::path& file) {
  std::uintmax_t bytes = std::filesystem::file_size(file);
  std::error_code error;
  const auto wal = std::filesystem::file_size(file.string() + "-wal", error);
  if (!error) bytes += wal;
  return static_cast<double>(bytes) / 1e6;
}

void Run() {
  const testing::TempDir dir;
  const std::vector<BenchRoute> routes = Routes();
  const std::filesystem::path file = dir / "history.db";
  auto started = Clock::now();
  WriteThinnedYear(file, routes);
  std::printf("year file written in %.1f s\n", Ms(Clock::now() - started) / 1000);
  std::printf("history.db after a year: %.1f MB (goal <= 100)\n", FileMb(file));

  HistoryStore store;
  if (!store.Open(file, kNow)) std::exit(1);
  // One cycle after another, each search a moment apart: its record, then the window's queries
  // for the route's row (its failing run; the tray tip is counted in memory).
  std::vector<double> each;
  int search = 0;
  for (int cycle = 0; cycle < 3; ++cycle) {
    for (const BenchRoute& route : routes) {
      for (const Text& date : route.dates) {
        // Spreads each cycle's 350 searches over the 3-minute interval: search 350 falls at 180 s,
        // and the last of three cycles, search 1050, at 540 s, so minute and second stay in range.
        const int seconds = ++search * (kSearchMinutes * 60) / (kRoutes * kDates);
        LocalDateTime at = kNow;
        at.minute += seconds / 60;
        at.second = seconds % 60;
        const auto begun = Clock::now();
        // The route's own date goes in beside the searched date.
        store.Record({route.id, route.departure, route.arrival, date, at,
                      400 + static_cast<double>(search % 500), 12, SearchOutcome::kFaresFound},
                     route.own_date);
        const FailingRun run =
            store.FailingRunOf({route.id, route.departure, route.arrival, route.own_date});
        each.push_back(Ms(Clock::now() - begun));
        // Every search here finds fares, so any failing run found ends the benchmark.
        if (run.count != 0) std::exit(1);
      }
    }
  }
  // With 1,050 timings, the median is entry 525 and the 99th percentile entry 1039.
  std::vector<double> sorted = each;
  std::sort(sorted.begin(), sorted.end());
  std::printf(
      "a search's record and the queries after it: median %.3f ms, 99th %.3f ms (goal "
      "<= 2)\n",
      sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100]);
  std::printf("longest over 3 cycles of %d searches: %.3f ms (goal <= 16)\n", kRoutes * kDates,
              sorted.back());

  const BenchRoute& charted = routes[7];
  const RouteKey key{charted.id, charted.departure, charted.arrival, charted.own_date};
  // Read twice, each time timing the own date's rows and then the seven dates around them.
  for (int i = 0; i < 2; ++i) {
    const auto read_begun = Clock::now();
    const std::size_t own = store.RouteHistory(key).size();
    const double own_ms = Ms(Clock::now() - read_begun);
    // The second read's time is what has passed since read_begun less the first read's.
    const std::size_t around = store.RouteHistoryAroundDate(key, 3).size();
    std::printf(
        "the chart's reads: %zu rows of its date in %.1f ms, %zu of its 7 dates in %.1f "
        "ms\n",
        own, own_ms, around, Ms(Clock::now() - read_begun) - own_ms);
  }
  double longest_open = 0;
  std::size_t points = 0;
  for (int i = 0; i < 5; ++i) {
    const auto begun = Clock::now();
    // The window gets its rows through these callbacks; the first also notes how many rows the own
    // date has.
    PriceChartWindow window(
        {charted.id, charted.departure, charted.arrival, charted.own_date}, 600,
        [&] {
          auto rows = store.RouteHistory(key);
          points = rows.size();
          return rows;
        },
        [&] { return store.RouteHistoryAroundDate(key, 3); },
        [&] { return store.HasSearchesAroundDate(key, 3); });
    // Showing, repainting, pumping events and grabbing the window make each open include a full
    // paint.
    window.show();
    window.repaint();
    QApplication::processEvents();
    window.grab();
    longest_open = std::max(longest_open, Ms(Clock::now() - begun));
  }
  std::printf(
      "price chart of a route (%zu rows of its date; its other dates asked for, not read): "
      "longest of 5 opens "
      "%.1f ms (goal <= 100)\n",
      points, longest_open);

  const std::filesystem::path old_file = dir / "old" / "history.db";
  std::filesystem::create_directories(old_file.parent_path());
  WriteUnthinned(old_file, routes);
  const double old_mb = FileMb(old_file);
  HistoryStore old_store;
  started = Clock::now();
  // Open is timed alone; the thinning then goes on while Tidying reports it busy.
  if (!old_store.Open(old_file, kNow)) std::exit(1);
  const double open_ms = Ms(Clock::now() - started);
  // The store's own thread thins the file while the window goes on searching: a search every
  // 20 ms, its record and the query after it timed as above.
  std::vector<double> during;
  int waited = 0;
  std::uintmax_t largest_log = 0;
  const BenchRoute& searched = routes[3];
  // Searches go on, one every 20 ms, for as long as the store is still tidying; their count is set
  // by how long that takes.
  for (int search = 0; old_store.Tidying(); ++search) {
    std::error_code error;
    largest_log =
        std::max(largest_log, std::filesystem::file_size(old_file.string() + "-wal", error));
    LocalDateTime at = kNow;
    // About 50 searches a second, so the seconds field advances every 50 searches and the minute
    // every 3,000.
    at.minute += search / 3000;
    at.second = search / 50 % 60;
    const auto begun = Clock::now();
    // A record that returns false met the file busy and is counted as one that waited.
    if (!old_store.Record({searched.id, searched.departure, searched.arrival, searched.own_date, at,
                           500, 12, SearchOutcome::kFaresFound})) {
      ++waited;
    }
    old_store.FailingRunOf({searched.id, searched.departure, searched.arrival, searched.own_date});
    during.push_back(Ms(Clock::now() - begun));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double thinning_s = Ms(Clock::now() - started) / 1000;
  // A fresh connection counts the rows the thinning left.
  sqlite3* db = nullptr;
  sqlite3_open(old_file.c_str(), &db);
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM searches", -1, &count, nullptr);
  sqlite3_step(count);
  const std::int64_t left = sqlite3_column_int64(count, 0);
  sqlite3_finalize(count);
  sqlite3_close(db);
  std::sort(during.begin(), during.end());
  std::printf(
      "thinning 1,000,000 rows of 60 days (%.0f MB) on the store's thread: %.1f s, %lld rows "
      "left, the log at most %.1f MB; the open %.1f ms\n",
      old_mb, thinning_s, static_cast<long long>(left), static_cast<double>(largest_log) / 1e6,
      open_ms);
  if (!during.empty()) {
    std::printf(
        "meanwhile %zu searches, one every 20 ms: record and query median %.3f ms, 99th %.3f "
        "ms, longest %.2f ms (goal <= 16); %d met the file busy and waited for the next\n",
        during.size(), during[during.size() / 2], during[during.size() * 99 / 100], during.back(),
        waited);
  }
}

}  // namespace
}  // namespace vellora

int main(int argc, char** argv) {
  // Offscreen unless a platform is already set, so the chart can open and paint without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  vellora::Run();
  return 0;
}
