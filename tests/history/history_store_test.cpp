/*
 * Exercises HistoryStore, a SQLite file of route searches, and the free functions that turn its
 * records into tray tips, CSV and fare summaries, through Google Test fixtures that open a store
 * in a fresh temporary directory. Tests write rows with Record, then read them back with
 * RouteHistory, RouteHistoryAroundDate and FailingRunOf. Exec reaches the file behind the store's
 * back through a second raw connection, to fake older or newer schemas, and HistoryLocker holds
 * the file as another program would. Thinning and pruning run on the store's own thread, so tests
 * poll Tidying() before they read or measure. SqliteSteps hooks every SQLite connection to measure
 * what a query costs without a clock.
 */
#include "history/history_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "history/history_texts.h"
#include "support/history_locker.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

// Turns a UTF-8 literal into Text, so ids and city names, Chinese ones included, can be written as
// plain literals.
Text U(const char* utf8) { return Text::FromUtf8(utf8); }

// Routes made here differ only by id: departure, arrival and date are fixed to match Key. The fare
// defaults to none and the flight count to zero, which is what failed, blocked and nothing-found
// rows carry.
SearchRecord Search(const char* id, LocalDateTime at, SearchOutcome outcome,
                    std::optional<double> fare = std::nullopt, int flights = 0) {
  // Field order is route id, departure, arrival, departure date, search time, lowest fare, flight
  // count and outcome, the order every braced SearchRecord below follows.
  return {U(id), U("北京"), U("上海"), U("2013-01-20"), at, fare, flights, outcome};
}

// 北京-上海 on 2013-01-20, as Search records it.
RouteKey Key(const char* id) { return {U(id), U("北京"), U("上海"), U("2013-01-20")}; }

// Runs one statement on its own connection, as another program would.
int Exec(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  // No callback and no error message are requested: callers check only the result code, SQLITE_OK
  // on success.
  const int result = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  // Closing before returning drops this connection's locks, so the store under test can go on
  // using the file.
  sqlite3_close(db);
  return result;
}

// Takes a file of today's tables back to those of version 2, as the program before thinning
// left them.
constexpr const char* kBackToVersion2 =
    "DROP TABLE runs; DROP TABLE thinning; DROP INDEX searches_by_key;"
    "ALTER TABLE searches DROP COLUMN replaced;"
    "ALTER TABLE searches DROP COLUMN replaced_with_fares;"
    "CREATE INDEX searches_by_route ON searches(route_id, id);"
    "CREATE INDEX searches_by_time ON searches(searched_at);"
    "PRAGMA user_version=2;";

// Each test gets its own temporary directory and one store_. Members are destroyed in reverse
// order, so store_ closes before dir_ removes the directory.
class HistoryStoreTest : public ::testing::Test {
 protected:
  // Always the same name in this test's directory, so a second HistoryStore or a raw connection
  // opened on File() reaches the same database as store_.
  std::filesystem::path File() const { return dir_ / "history.db"; }
  // The window's searches come seconds apart: the store's own thread has copied the log and
  // taken its thinning steps, which a row meets as a busy file, before the next one.
  static void WaitForTheUpkeep(const HistoryStore& store) {
    while (store.Tidying()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void WaitForTheLogCopy() const { WaitForTheUpkeep(store_); }
  // Rows recorded without the wait can meet the file held by the upkeep and be queued as busy (see
  // BusyFileTest). That would upset the row counts the thinning and cost tests check.
  bool RecordAsTheWindowDoes(const SearchRecord& record) {
    WaitForTheLogCopy();
    return store_.Record(record);
  }
  // Declared before store_ so that it outlives the store.
  testing::TempDir dir_;
  HistoryStore store_;
  // The digits of the ids the record cases use, 0111090503, follow this time's month, day, hour,
  // minute and second.
  const LocalDateTime now_{2013, 1, 11, 9, 5, 3};
};

// One round-trip case. The name labels the generated test, and PrintTo prints only it rather than
// the record's bytes.
struct RecordCase {
  const char* name;
  SearchRecord record;
  friend void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }
};

class RecordTest : public HistoryStoreTest, public ::testing::WithParamInterface<RecordCase> {};

// Each case is written by store_ and read by a second store, so every field, the optional fare and
// the outcome included, must survive the file.
TEST_P(RecordTest, ReadsBackAsRecorded) {
  ASSERT_TRUE(store_.Open(File(), now_));
  ASSERT_TRUE(store_.Record(GetParam().record));
  // Read back through a fresh connection: the row is in the file, not just in a cache.
  HistoryStore reopened;
  ASSERT_TRUE(reopened.Open(File(), now_));
  // Whole vectors are compared, so one row written must give exactly one row back, with 600.5
  // neither rounded nor truncated.
  EXPECT_EQ(reopened.RouteHistory(KeyOf(GetParam().record)),
            std::vector<SearchRecord>{GetParam().record});
}

// The cases cover each outcome, a half-yuan fare, fares found with no number, the last second of a
// year, midnight, and ids and cities holding a quote, a double quote and a comma. The last lambda
// names each instance after its case, so case names stay letters, digits and underscores as gtest
// requires.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RecordTest,
    ::testing::Values(RecordCase{"fares_found", Search("0111090503", {2013, 1, 11, 9, 5, 3},
                                                       SearchOutcome::kFaresFound, 680, 7)},
                      RecordCase{"half_yuan_fare", Search("0111090503", {2013, 1, 11, 9, 5, 3},
                                                          SearchOutcome::kFaresFound, 600.5, 1)},
                      RecordCase{"fares_without_a_number",
                                 Search("0111090503", {2013, 1, 11, 9, 5, 3},
                                        SearchOutcome::kFaresFound, std::nullopt, 2)},
                      RecordCase{"nothing_found", Search("0111090503", {2013, 12, 31, 23, 59, 59},
                                                         SearchOutcome::kNothingFound)},
                      RecordCase{"site_refused", Search("0111090503", {2013, 2, 28, 0, 0, 0},
                                                        SearchOutcome::kBlocked)},
                      RecordCase{"exchange_failed", Search("0111090503", {2013, 2, 28, 0, 0, 0},
                                                           SearchOutcome::kFailed)},
                      RecordCase{"quote_and_comma_in_names",
                                 {U("a'b,\"c"),
                                  U("北,京"),
                                  U("上\"海"),
                                  U("2013-01-20"),
                                  {2013, 1, 11, 9, 5, 3},
                                  1.0,
                                  1,
                                  SearchOutcome::kFaresFound}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryStoreTest, RoutesAreKeptApartAndComeOldestFirst) {
  ASSERT_TRUE(store_.Open(File(), now_));
  ASSERT_TRUE(store_.Record(Search("1", {2013, 1, 11, 9, 0, 0}, SearchOutcome::kFaresFound, 900)));
  // Route 2's row falls between route 1's rows and must not appear in route 1's history.
  ASSERT_TRUE(store_.Record(Search("2", {2013, 1, 11, 9, 1, 0}, SearchOutcome::kFailed)));
  ASSERT_TRUE(store_.Record(Search("1", {2013, 1, 11, 9, 3, 0}, SearchOutcome::kFaresFound, 800)));
  const auto history = store_.RouteHistory(Key("1"));
  ASSERT_EQ(history.size(), 2U);
  EXPECT_EQ(history[0].lowest_fare, 900);
  EXPECT_EQ(history[1].lowest_fare, 800);
  // With a limit of 1 the newest row, 800, comes back rather than the oldest, 900: a limit counts
  // from the newest end.
  EXPECT_EQ(store_.RouteHistory(Key("1"), 1).at(0).lowest_fare, 800) << "the newest, when limited";
  // An id with no rows gives an empty vector, not a failure.
  EXPECT_TRUE(store_.RouteHistory(Key("3")).empty());
}

TEST_F(HistoryStoreTest, SchemaVersionIsInTheFileAndANewerFileIsLeftAlone) {
  ASSERT_TRUE(store_.Open(File(), now_));
  ASSERT_TRUE(store_.Record(Search("1", now_, SearchOutcome::kFailed)));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(File().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // The version is read through its own connection, so the number is the one stored in the file,
  // not one held by the store.
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), kHistorySchemaVersion);
  sqlite3_finalize(stmt);
  sqlite3_close(db);

  // A version above kHistorySchemaVersion makes Open fail with kNewerFile and a kWentOff notice.
  // The lines below show that the refused file was left as it was.
  ASSERT_EQ(Exec(File(), "PRAGMA user_version=99"), SQLITE_OK);
  HistoryStore newer;
  EXPECT_FALSE(newer.Open(File(), now_));
  EXPECT_EQ(newer.TakeNotice(), HistoryNotice::kWentOff);
  EXPECT_EQ(newer.Fault(), HistoryFault::kNewerFile);
  // The script leaves the version-2 tables and the next line labels the file version 1. Open then
  // migrates it, and the row recorded earlier is still readable.
  ASSERT_EQ(Exec(File(), kBackToVersion2), SQLITE_OK);
  ASSERT_EQ(Exec(File(), "PRAGMA user_version=1"), SQLITE_OK);
  HistoryStore again;
  ASSERT_TRUE(again.Open(File(), now_));
  EXPECT_EQ(again.RouteHistory(Key("1")).size(), 1U) << "the newer program's rows stayed";
}

// kept says whether a row searched at searched_at survives pruning on a start at 2014-03-01
// 12:00:00.
struct AgeCase {
  const char* name;
  LocalDateTime searched_at;
  bool kept;
  friend void PrintTo(const AgeCase& c, std::ostream* out) { *out << c.name; }
};

class PruneByAgeTest : public HistoryStoreTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(PruneByAgeTest, RowsPastFourHundredDaysGo) {
  // Opening at the row's own time means this first start finds nothing old enough to prune.
  ASSERT_TRUE(store_.Open(File(), GetParam().searched_at));
  ASSERT_TRUE(store_.Record(Search("1", GetParam().searched_at, SearchOutcome::kFailed)));
  // Pruned on the next start, as of its clock, by the store's own thread.
  HistoryStore next_start;
  // store_ stays open, so two stores share the file here. Only the second start's clock makes the
  // row old.
  ASSERT_TRUE(next_start.Open(File(), {2014, 3, 1, 12, 0, 0}));
  // Pruning runs on next_start's own thread, so the count is read only once it has finished.
  WaitForTheUpkeep(next_start);
  EXPECT_EQ(next_start.RouteHistory(Key("1")).size(), GetParam().kept ? 1U : 0U);
}

// 2014-03-01 12:00:00 less 400 days is 2013-01-25 12:00:00.
INSTANTIATE_TEST_SUITE_P(
    Ages, PruneByAgeTest,
    ::testing::Values(AgeCase{"a_second_too_old", {2013, 1, 25, 11, 59, 59}, false},
                      AgeCase{"exactly_400_days", {2013, 1, 25, 12, 0, 0}, true},
                      AgeCase{"a_year_ago", {2013, 3, 1, 12, 0, 0}, true},
                      AgeCase{"two_years_ago", {2012, 3, 1, 12, 0, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryStoreTest, FailingRunCountsSearchesSinceTheLastFares) {
  ASSERT_TRUE(store_.Open(File(), now_));
  // A route with no rows has a run of zero.
  EXPECT_EQ(store_.FailingRunOf(Key("1")).count, 0);
  // Trace for route 1: a failure at 08:00 is ended by fares at 08:03. Nothing found at 08:06 and
  // failures at 08:09 and 08:12 then give a run of 3 since 08:06. Nothing found counts as a
  // failure, and route 2's fares at 08:07 do not end route 1's run.
  ASSERT_TRUE(store_.Record(Search("1", {2013, 1, 11, 8, 0, 0}, SearchOutcome::kFailed)));
  ASSERT_TRUE(store_.Record(Search("1", {2013, 1, 11, 8, 3, 0}, SearchOutcome::kFaresFound, 1)));
  ASSERT_TRUE(store_.Record(Search("1", {2013, 1, 11, 8, 6, 0}, SearchOutcome::kNothingFound)));
  ASSERT_TRUE(store_.Record(Search("2", {2013, 1, 11, 8, 7, 0}, SearchOutcome::kFaresFound, 1)));
  ASSERT_TRUE(store_.Record(Search("1", {2013, 1, 11, 8, 9, 0}, SearchOutcome::kFailed)));
  EXPECT_EQ(FailingRouteTip(store_.FailingRunOf(Key("1"))), Text()) << "two are not yet a run";
  ASSERT_TRUE(store_.Record(Search("1", {2013, 1, 11, 8, 12, 0}, SearchOutcome::kFailed)));
  const FailingRun run = store_.FailingRunOf(Key("1"));
  EXPECT_EQ(run.count, 3);
  EXPECT_EQ(run.since, (LocalDateTime{2013, 1, 11, 8, 6, 0}));
  EXPECT_EQ(FailingRouteTip(run), U("自 2013-01-11 08:06:00 起连续 3 次搜索失败或未搜索到航班"));
  EXPECT_EQ(store_.FailingRunOf(Key("2")).count, 0);
}

TEST_F(HistoryStoreTest, SearchesTheSiteRefusedNeitherFailNorEndARunButShowAsTheLatest) {
  ASSERT_TRUE(store_.Open(File(), now_));
  const auto at = [](int minute) { return LocalDateTime{2013, 1, 11, 8, minute, 0}; };
  // Trace: failed, blocked, failed gives a count of 2, because the blocked row neither adds to the
  // run nor ends it. blocked stays false because the latest row failed.
  ASSERT_TRUE(store_.Record(Search("1", at(0), SearchOutcome::kFailed)));
  ASSERT_TRUE(store_.Record(Search("1", at(3), SearchOutcome::kBlocked)));
  ASSERT_TRUE(store_.Record(Search("1", at(6), SearchOutcome::kFailed)));
  FailingRun run = store_.FailingRunOf(Key("1"));
  EXPECT_EQ(run.count, 2);
  EXPECT_FALSE(run.blocked);
  // A blocked row as the latest sets blocked and leaves the count at 2. The tip then shows the
  // blocked text in place of the count.
  ASSERT_TRUE(store_.Record(Search("1", at(9), SearchOutcome::kBlocked)));
  run = store_.FailingRunOf(Key("1"));
  EXPECT_EQ(run.count, 2);
  EXPECT_TRUE(run.blocked);
  EXPECT_EQ(FailingRouteTip(run), U("站点限制访问"));
  // Fares reset both the count and the blocked flag.
  ASSERT_TRUE(store_.Record(Search("1", at(12), SearchOutcome::kFaresFound, 1)));
  run = store_.FailingRunOf(Key("1"));
  EXPECT_EQ(run.count, 0);
  EXPECT_FALSE(run.blocked);
  // The tip for a blocked route is the same text as the blocked outcome's own label.
  EXPECT_EQ(OutcomeText(SearchOutcome::kBlocked), U("站点限制访问"));
}

TEST_F(HistoryStoreTest, AFileOfTheFirstVersionTakesBlockedSearchesAfterItsMigration) {
  // A file as the program before blocked searches wrote it.
  ASSERT_TRUE(store_.Open(File(), now_));
  ASSERT_TRUE(store_.Record(Search("1", now_, SearchOutcome::kFailed)));
  // The script and the version label make the file look as the first version left it. Its failed
  // row must survive the migration, and the migrated file must take a kBlocked row, with the two
  // rows read back in recording order.
  ASSERT_EQ(Exec(File(), kBackToVersion2), SQLITE_OK);
  ASSERT_EQ(Exec(File(), "PRAGMA user_version=1"), SQLITE_OK);
  HistoryStore migrated;
  ASSERT_TRUE(migrated.Open(File(), now_));
  ASSERT_TRUE(migrated.Record(Search("1", now_, SearchOutcome::kBlocked)));
  const std::vector<SearchRecord> rows = migrated.RouteHistory(Key("1"));
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].outcome, SearchOutcome::kFailed);
  EXPECT_EQ(rows[1].outcome, SearchOutcome::kBlocked);
  EXPECT_GE(kHistorySchemaVersion, 2);
}

TEST_F(HistoryStoreTest, ARouteOfTheSameIdSeesOnlyItsOwnSearches) {
  // An id is only the second a route was made: a route added a year later at the same second
  // shares it with searches that are not its own.
  struct Case {
    const char* name;
    RouteKey other;
  };
  const Case cases[] = {
      {"other departure", {U("0111090503"), U("广州"), U("上海"), U("2013-01-20")}},
      {"other arrival", {U("0111090503"), U("北京"), U("成都"), U("2013-01-20")}},
      {"other date", {U("0111090503"), U("北京"), U("上海"), U("2014-01-20")}},
  };
  for (const Case& c : cases) {
    // Each case gets its own directory and store, so no case sees another's rows.
    testing::TempDir dir;
    HistoryStore store;
    ASSERT_TRUE(store.Open(dir / "history.db", now_));
    const RouteKey mine = Key("0111090503");
    ASSERT_TRUE(store.Record(
        Search("0111090503", {2013, 1, 11, 8, 0, 0}, SearchOutcome::kFaresFound, 700, 1)));
    // Three failed rows for the other route after mine's fares: if routes were matched by id
    // alone, mine would show four rows and no run.
    for (int minute = 1; minute <= 3; ++minute) {
      ASSERT_TRUE(store.Record({c.other.route_id, c.other.departure, c.other.arrival,
                                c.other.departure_date, LocalDateTime{2013, 1, 11, 8, minute, 0},
                                std::nullopt, 0, SearchOutcome::kFailed}));
    }
    const auto history = store.RouteHistory(mine);
    ASSERT_EQ(history.size(), 1U) << c.name;
    EXPECT_EQ(history[0].lowest_fare, 700) << c.name;
    // Both the history and the run follow the whole key of id, cities and date, not the id alone.
    EXPECT_EQ(store.FailingRunOf(mine).count, 0) << c.name;
    EXPECT_EQ(store.RouteHistory(c.other).size(), 3U) << c.name;
    EXPECT_EQ(store.FailingRunOf(c.other).count, 3) << c.name;
  }
}

TEST_F(HistoryStoreTest, AroundADateAreTheSearchesOfItsIdAndCitiesUpToTheGivenDaysEitherSide) {
  // Rows of 北京-上海 on 2013-03-01 and around it, and rows that are not the route's.
  struct Row {
    const char* name;
    const char* id;
    const char* arrival;
    const char* date;
    bool within_three_days;
    bool within_one_day;
  };
  // within_three_days and within_one_day give the rows each window must return. Two rows cross the
  // end of February, a 28-day month here.
  const Row rows[] = {
      {"own date", "0111090503", "上海", "2013-03-01", true, true},
      {"three days before, across the month", "0111090503", "上海", "2013-02-26", true, false},
      {"the day after", "0111090503", "上海", "2013-03-02", true, true},
      {"three days after", "0111090503", "上海", "2013-03-04", true, false},
      {"four days before", "0111090503", "上海", "2013-02-25", false, false},
      {"four days after", "0111090503", "上海", "2013-03-05", false, false},
      {"a year later", "0111090503", "上海", "2014-03-01", false, false},
      {"other arrival", "0111090503", "成都", "2013-03-02", false, false},
      {"other id", "0111090504", "上海", "2013-03-02", false, false},
  };
  ASSERT_TRUE(store_.Open(File(), now_));
  std::vector<SearchRecord> three_days;
  std::vector<SearchRecord> one_day;
  int minute = 0;
  for (const Row& row : rows) {
    ++minute;
    // Every row is searched one minute after the one before, with fare 100 plus the minute, so the
    // expected vectors stay in recording order.
    const LocalDateTime at{2013, 2, 20, 8, minute, 0};
    const SearchRecord record{U(row.id),
                              U("北京"),
                              U(row.arrival),
                              U(row.date),
                              at,
                              100.0 + minute,
                              1,
                              SearchOutcome::kFaresFound};
    ASSERT_TRUE(store_.Record(record)) << row.name;
    if (row.within_three_days) three_days.push_back(record);
    if (row.within_one_day) one_day.push_back(record);
  }
  const RouteKey route{U("0111090503"), U("北京"), U("上海"), U("2013-03-01")};
  // The window includes its ends: 2013-02-26 and 2013-03-04, three days out, are in, while
  // 2013-02-25 and 2013-03-05 are out. Another year, arrival or id is never in.
  EXPECT_EQ(store_.RouteHistoryAroundDate(route, 3), three_days);
  EXPECT_EQ(store_.RouteHistoryAroundDate(route, 1), one_day);
  // A window of zero days gives the same rows as the route's plain history.
  EXPECT_EQ(store_.RouteHistoryAroundDate(route, 0), store_.RouteHistory(route));
  // A limit keeps the newest rows of the window, still oldest first: here the last two of the
  // three-day rows.
  EXPECT_EQ(store_.RouteHistoryAroundDate(route, 3, 2),
            std::vector<SearchRecord>(three_days.end() - 2, three_days.end()))
      << "the newest, when limited";
  // A date the route has in a form of its own is matched as it is; the other dates as the
  // monitor writes them. A date that does not read has no days around it.
  ASSERT_TRUE(store_.Record({U("0111090503"), U("北京"), U("上海"), U("2013-3-1"), now_, 90.0, 1,
                             SearchOutcome::kFaresFound}));
  const auto unpadded =
      store_.RouteHistoryAroundDate({U("0111090503"), U("北京"), U("上海"), U("2013-3-1")}, 3);
  ASSERT_EQ(unpadded.size(), 4U) << "three around it, and its own";
  // This row was searched at now_, 2013-01-11, earlier than the others' 2013-02-20, yet it comes
  // last: rows come back in recording order, not by search time.
  EXPECT_EQ(unpadded.back().departure_date, U("2013-3-1"));
  // A date that does not read as a date gets no neighbours, so the window falls back to the exact
  // key.
  const RouteKey unreadable{U("0111090503"), U("北京"), U("上海"), U("明天")};
  ASSERT_TRUE(
      store_.Record({unreadable.route_id, unreadable.departure, unreadable.arrival,
                     unreadable.departure_date, now_, 80.0, 1, SearchOutcome::kFaresFound}));
  EXPECT_EQ(store_.RouteHistoryAroundDate(unreadable, 3), store_.RouteHistory(unreadable));
  EXPECT_EQ(store_.RouteHistory(unreadable).size(), 1U);
}

TEST_F(HistoryStoreTest, AFailingRunOfAFileBeforeThinningIsTakenFromItsRows) {
  ASSERT_TRUE(store_.Open(File(), now_));
  ASSERT_TRUE(store_.Record(Search("1", {2013, 1, 11, 8, 0, 0}, SearchOutcome::kFaresFound, 1)));
  // Route 1 has fares at 08:00, then failures at 08:03, 08:06 and 08:09; route 2 has a failure,
  // then a blocked search.
  for (int minute = 3; minute <= 9; minute += 3) {
    ASSERT_TRUE(store_.Record(Search("1", {2013, 1, 11, 8, minute, 0}, SearchOutcome::kFailed)));
  }
  ASSERT_TRUE(store_.Record(Search("2", {2013, 1, 11, 8, 10, 0}, SearchOutcome::kFailed)));
  ASSERT_TRUE(store_.Record(Search("2", {2013, 1, 11, 8, 11, 0}, SearchOutcome::kBlocked)));
  // The script drops the table named runs along with the thinning tables. After migration the run
  // must therefore be worked out again from the rows: 3 since 08:03 for route 1, and 1 with
  // blocked set for route 2.
  ASSERT_EQ(Exec(File(), kBackToVersion2), SQLITE_OK);
  HistoryStore migrated;
  ASSERT_TRUE(migrated.Open(File(), now_));
  const FailingRun one = migrated.FailingRunOf(Key("1"));
  EXPECT_EQ(one.count, 3);
  EXPECT_EQ(one.since, (LocalDateTime{2013, 1, 11, 8, 3, 0}));
  EXPECT_FALSE(one.blocked);
  const FailingRun two = migrated.FailingRunOf(Key("2"));
  EXPECT_EQ(two.count, 1);
  EXPECT_TRUE(two.blocked);
}

TEST_F(HistoryStoreTest, ARouteWhoseDateFloatsFailsByRoundsAndAFareOnAnyDateEndsItsRun) {
  ASSERT_TRUE(store_.Open(File(), now_));
  const Text own = U("2013-01-20");
  int minute = 0;
  // One round: the own date first, then the days around it.
  const auto round = [&](SearchOutcome on_own, SearchOutcome around) {
    // All three dates of a round share one time, and each round is one minute later than the last,
    // starting at 08:00.
    const LocalDateTime at{2013, 1, 11, 8, minute++, 0};
    for (const char* date : {"2013-01-20", "2013-01-19", "2013-01-21"}) {
      // The route's own date gets on_own and the two days around it get around.
      const SearchOutcome outcome = U(date) == own ? on_own : around;
      const bool found = outcome == SearchOutcome::kFaresFound;
      // The second argument tells Record the route's own date, so rows of the floating days count
      // toward that route's run.
      ASSERT_TRUE(
          store_.Record({U("1"), U("北京"), U("上海"), U(date), at,
                         found ? std::optional<double>(500) : std::nullopt, found ? 1 : 0, outcome},
                        own));
    }
  };
  // Its own date's flights all filtered out, the others' not.
  for (int i = 0; i < 4; ++i) round(SearchOutcome::kNothingFound, SearchOutcome::kFaresFound);
  EXPECT_EQ(store_.FailingRunOf(Key("1")).count, 0);
  // Rounds at 08:04, 08:05 and 08:06 with nothing found on the own date and failures around it
  // count 3, not 9, starting at 08:04.
  for (int i = 0; i < 3; ++i) round(SearchOutcome::kNothingFound, SearchOutcome::kFailed);
  const FailingRun run = store_.FailingRunOf(Key("1"));
  EXPECT_EQ(run.count, 3) << "one a round, not one a date";
  EXPECT_EQ(run.since, (LocalDateTime{2013, 1, 11, 8, 4, 0}));
  // Fares on any date of a round end the run, even when the own date failed.
  round(SearchOutcome::kFailed, SearchOutcome::kFaresFound);
  EXPECT_EQ(store_.FailingRunOf(Key("1")).count, 0);
  EXPECT_EQ(store_.FailingRunOf({U("1"), U("北京"), U("上海"), U("2013-01-21")}).count, 0)
      << "the days around it have no run of their own";
}

// Counts the virtual machine steps SQLite takes on every connection opened while it lives, in
// hundreds: what a query costs, without a clock.
class SqliteSteps {
 public:
  // counter_ holds this instance because Count gets no instance of its own. Every connection
  // opened while it lives, the store's own included, gets the handler through the auto extension.
  SqliteSteps() {
    counter_ = this;
    // sqlite3_auto_extension takes a pointer to a function with no arguments, so Install is cast;
    // SQLite calls it with the connection's arguments.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Install));
  }
  ~SqliteSteps() {
    // After cancelling, new connections are not hooked. Nulling counter_ makes handlers still
    // installed on open connections stop counting, since Count checks it.
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Install));
    counter_ = nullptr;
  }
  // Copies are deleted because counter_ holds this object's address; only one SqliteSteps should
  // live at a time.
  SqliteSteps(const SqliteSteps&) = delete;
  SqliteSteps& operator=(const SqliteSteps&) = delete;
  template <typename F>
  std::int64_t Of(F&& query) {
    // The count is reset for each query, so each call gives only that query's hundreds of steps.
    steps_ = 0;
    query();
    return steps_;
  }

 private:
  static int Install(sqlite3* db, char**, const void*) {
    // SQLite calls Count about every 100 virtual machine instructions, so the count is in
    // hundreds.
    sqlite3_progress_handler(db, 100, &Count, nullptr);
    return SQLITE_OK;
  }
  static int Count(void*) {
    if (counter_ != nullptr) ++counter_->steps_;
    // Returning zero lets the statement carry on; a non-zero value would interrupt it.
    return 0;
  }
  static inline SqliteSteps* counter_ = nullptr;
  std::int64_t steps_ = 0;
};

TEST_F(HistoryStoreTest, TheFailingRunCostsTheSameWhateverTheRouteHasBehindIt) {
  SqliteSteps steps;
  ASSERT_TRUE(store_.Open(File(), now_));
  // Each pair records a failure for route 1 and fares for route 2, and route 2's fares never end
  // route 1's run. After 10 pairs and then 1000 more, the run counts 1010.
  const auto record = [&](int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(RecordAsTheWindowDoes(Search("1", now_, SearchOutcome::kFailed)));
      ASSERT_TRUE(RecordAsTheWindowDoes(Search("2", now_, SearchOutcome::kFaresFound, 1)));
    }
    WaitForTheLogCopy();
  };
  record(10);
  const std::int64_t few = steps.Of([&] { store_.FailingRunOf(Key("1")); });
  record(1000);
  const std::int64_t many = steps.Of([&] { store_.FailingRunOf(Key("1")); });
  EXPECT_EQ(store_.FailingRunOf(Key("1")).count, 1010);
  // The allowance of two hundred steps does not grow with the 2000 added rows, so the run query's
  // cost must not depend on how many rows the route has.
  EXPECT_LE(many, few + 2) << few << " hundred steps on 20 rows";
}

// A year of one route searched every 20 minutes on its own date, with a quiet route beside it.
class ThinningTest : public HistoryStoreTest {
 protected:
  // Searches 20 minutes apart give 72 a day and 3 an hour.
  static constexpr int kMinutes = 20;
  const LocalDateTime end_{2014, 3, 1, 12, 0, 0};
  // The fare of the search `step` searches before the end: it falls, then rises, over a day.
  static double FareAt(int step) { return 500 + std::abs(step % 72 - 36); }
  void RecordDays(int days) {
    // Opening at the first search's time keeps the opening from pruning the rows about to be
    // written.
    ASSERT_TRUE(store_.Open(File(), AddDays(end_, -days)));
    const int steps = days * 24 * 60 / kMinutes;
    // The loop runs from the oldest search to the newest, so rows are recorded in time order:
    // days*72+1 of them, the end time included.
    for (int step = steps; step >= 0; --step) {
      const LocalDateTime at = AddMinutes(end_, -step * kMinutes);
      const bool failed = step % 9 == 4;
      ASSERT_TRUE(RecordAsTheWindowDoes(
          failed ? Search("1", at, SearchOutcome::kFailed)
                 : Search("1", at, SearchOutcome::kFaresFound, FareAt(step), 3)));
    }
    WaitForTheLogCopy();
  }
  // Only hours and minutes move; seconds stay as they were. Division rounds toward minus infinity:
  // 12:00 less 800 minutes gives total -80, days -1, hour 22 and minute 40 on the day before.
  static LocalDateTime AddMinutes(const LocalDateTime& time, int minutes) {
    const int total = time.hour * 60 + time.minute + minutes;
    const int days = total >= 0 ? total / 1440 : -((-total + 1439) / 1440);
    LocalDateTime moved = AddDays(time, days);
    moved.hour = (total - days * 1440) / 60;
    moved.minute = (total - days * 1440) % 60;
    return moved;
  }
};

TEST_F(ThinningTest, OldSearchesFoldIntoOneRowAnHourThenADayKeepingTheLowestFareAndTheCounts) {
  RecordDays(40);
  // The quiet route has a single failed row a day before the end; thinning must leave it as it is.
  ASSERT_TRUE(RecordAsTheWindowDoes(Search("2", AddDays(end_, -1), SearchOutcome::kFailed)));
  // Thin takes one bounded step and returns true while work remains, so it is called until false,
  // waiting for the log copy between steps.
  do {
    WaitForTheLogCopy();
  } while (store_.Thin(end_));
  const std::vector<SearchRecord> rows = store_.RouteHistory(Key("1"));
  std::map<std::string, std::vector<SearchRecord>> by_day;
  int searches = 0;
  for (const SearchRecord& row : rows) {
    searches += SearchesOf(row);
    // The first ten characters of the stored time are the date, so rows are grouped by day.
    by_day[StoredTime(row.searched_at).substr(0, 10)].push_back(row);
  }
  // Route 1 had 40*72+1 searches. Folding merges rows but keeps their counts, so the counts must
  // still add up to that.
  EXPECT_EQ(searches, 40 * 72 + 1) << "every search is counted in some row";
  for (const auto& [day, kept] : by_day) {
    const LocalDateTime midnight = TimeFromStored(day + " 00:00:00");
    const int age = DaysBetween(midnight, end_);
    // Days aged 32 to 39 fold into one row each, carrying all 72 searches, the 64 with fares, and
    // the day's lowest fare of 500 with the time it was found. hour % 12 accepts 00:00 and also
    // 12:00, the time of each step that is a multiple of 72.
    if (age > 31 && age < 40) {  // the first day is half a day
      ASSERT_EQ(kept.size(), 1U) << day;
      EXPECT_EQ(SearchesOf(kept[0]), 72) << day;
      EXPECT_EQ(SearchesWithFaresOf(kept[0]), 64) << day;
      EXPECT_EQ(kept[0].lowest_fare, 500) << day << ": the day's lowest";
      EXPECT_EQ(kept[0].searched_at.hour % 12, 0) << day << ": at the time it was found";
    } else if (age > 3 && age < 29) {
      ASSERT_EQ(kept.size(), 24U) << day;
      for (const SearchRecord& row : kept) EXPECT_EQ(SearchesOf(row), 3) << day;
    } else if (age < 2) {
      for (const SearchRecord& row : kept) EXPECT_EQ(SearchesOf(row), 1) << day;
    }
  }
  // The last day runs from 00:00 to 12:00 in 20-minute steps, 37 searches, none of them folded.
  EXPECT_EQ(by_day.rbegin()->second.size(), 37U) << "today's searches, each one";
  EXPECT_EQ(store_.RouteHistory(Key("2")).size(), 1U) << "the quiet route keeps its own";
  // The newest search, step 0, found fares, so the run is zero after thinning too.
  EXPECT_EQ(store_.FailingRunOf(Key("1")).count, 0);
}

TEST_F(ThinningTest, AStepTouchesABoundedNumberOfRowsAndTheAgeLimitApplies) {
  // Three days give 3*72+1 = 217 rows.
  RecordDays(3);
  const std::size_t before = store_.RouteHistory(Key("1")).size();
  // A year and a month later every row is past 400 days; each step drops at most its share.
  const LocalDateTime later = AddDays(end_, kHistoryMaxAgeDays + 1);
  // One step with a share of 20 removes exactly 20 rows even though all of them are past the age
  // limit.
  ASSERT_TRUE(store_.Thin(later, 20));
  EXPECT_EQ(store_.RouteHistory(Key("1")).size(), before - 20);
  int steps = 1;
  for (WaitForTheLogCopy(); store_.Thin(later, 20); WaitForTheLogCopy()) ++steps;
  EXPECT_TRUE(store_.RouteHistory(Key("1")).empty());
  // 217 rows in steps of at most 20 need at most 217/20+1 = 11 steps.
  EXPECT_LE(steps, static_cast<int>(before / 20) + 1);
  // Once Thin returns false, no thinning is left behind.
  EXPECT_FALSE(store_.ThinningBehind());
}

// An old file of 20,000 searches of 50 routes over 60 days is thinned on the store's own thread
// as it opens, in many steps. The log is copied to its end between steps and starts over:
// before, it held every page ever written, and grew by gigabytes on a large file.
TEST_F(HistoryStoreTest, TheLogStaysSmallWhileAnOldFileIsThinned) {
  {
    // The store is opened and closed only to create the tables before the raw insert fills them.
    HistoryStore created;
    ASSERT_TRUE(created.Open(File(), now_));
  }
  // Row i belongs to route r(i % 50) and is searched 259*i seconds after 2012-11-12 09:00:00, so
  // 20,000 rows span about 60 days up to now_, with fares between 500 and 799.
  ASSERT_EQ(Exec(File(),
                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999)"
                 " INSERT INTO searches(route_id, departure, arrival, departure_date, searched_at,"
                 " lowest_fare, flight_count, outcome)"
                 " SELECT 'r' || (i % 50), '北京', '上海', '2013-01-20',"
                 " datetime('2012-11-12 09:00:00', '+' || (i * 259) || ' seconds'),"
                 " 500 + i % 300, 12, 0 FROM n"),
            SQLITE_OK);
  // The upkeep starts on this open, so the loop below samples the log size while it runs.
  ASSERT_TRUE(store_.Open(File(), now_));
  // The -wal file beside the database is SQLite's write-ahead log.
  const std::filesystem::path log = File().string() + "-wal";
  std::uintmax_t largest = 0;
  while (store_.Tidying()) {
    std::error_code error;
    largest = std::max(largest, std::filesystem::file_size(log, error));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The log may never exceed 4 MiB at any sampled moment.
  EXPECT_LT(largest, 4U << 20) << "bytes of log";
  int kept = 0;
  int rows = 0;
  for (int route = 0; route < 50; ++route) {
    const std::string id = "r" + std::to_string(route);
    for (const SearchRecord& row : store_.RouteHistory(Key(id.c_str()))) {
      rows += SearchesOf(row);
      ++kept;
    }
  }
  // Thinning keeps every search counted, spread over fewer than 13,000 rows.
  EXPECT_EQ(rows, 20000) << "every search is counted in some row";
  EXPECT_LT(kept, 13000) << "rows left after thinning";
}

using Locker = testing::HistoryLocker;

struct BusyCase {
  const char* name;
  bool locked_before_open;
  friend void PrintTo(const BusyCase& c, std::ostream* out) { *out << c.name; }
};

class BusyFileTest : public HistoryStoreTest, public ::testing::WithParamInterface<BusyCase> {};

// Whether the lock comes before or after Open, Record returns false while the file is held, but
// the store stays on, queues the rows, counts them as busy and gives no notice.
TEST_P(BusyFileTest, RowsWaitAndAreCountedAndLandWithTheFirstRecordAfterTheLock) {
  std::optional<Locker> lock;
  if (GetParam().locked_before_open) lock.emplace(File());
  ASSERT_TRUE(store_.Open(File(), now_));
  if (!GetParam().locked_before_open) lock.emplace(File());
  EXPECT_FALSE(
      store_.Record(Search("1", {2013, 1, 11, 9, 0, 0}, SearchOutcome::kFaresFound, 700, 1)));
  EXPECT_FALSE(store_.Record(Search("1", {2013, 1, 11, 9, 3, 0}, SearchOutcome::kFailed)));
  EXPECT_TRUE(store_.IsOn());
  EXPECT_EQ(store_.BusyRows(), 2);
  EXPECT_EQ(store_.WaitingRows(), 2U);
  EXPECT_EQ(store_.TakeNotice(), HistoryNotice::kNone) << "a busy file is no fault";

  // Releasing the lock lets the next Record write the two waiting rows before its own, in order:
  // 700, the failure, then 650.
  lock.reset();
  ASSERT_TRUE(
      store_.Record(Search("1", {2013, 1, 11, 9, 6, 0}, SearchOutcome::kFaresFound, 650, 1)));
  const auto history = store_.RouteHistory(Key("1"));
  ASSERT_EQ(history.size(), 3U);
  EXPECT_EQ(history[0].lowest_fare, 700);
  EXPECT_EQ(history[1].outcome, SearchOutcome::kFailed);
  EXPECT_EQ(history[2].lowest_fare, 650);
  // BusyRows is a running total that writing the queue does not reset, while WaitingRows drops to
  // zero.
  EXPECT_EQ(store_.BusyRows(), 2);
  EXPECT_EQ(store_.WaitingRows(), 0U);
  EXPECT_EQ(store_.DroppedRows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Locks, BusyFileTest,
                         ::testing::Values(BusyCase{"locked_before_open", true},
                                           BusyCase{"locked_while_open", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryStoreTest, RowsWaitingForABusyFileAreBounded) {
  ASSERT_TRUE(store_.Open(File(), now_));
  {
    const Locker lock(File());
    // Five rows over the bound: fares 100 up to 104 plus the bound. The five oldest, 100 to 104,
    // are dropped.
    for (std::size_t i = 0; i < kHistoryWaitingRowsAtMost + 5; ++i) {
      EXPECT_FALSE(store_.Record(
          Search("1", now_, SearchOutcome::kFaresFound, static_cast<double>(100 + i), 1)));
    }
    EXPECT_EQ(store_.WaitingRows(), kHistoryWaitingRowsAtMost);
    EXPECT_EQ(store_.DroppedRows(), 5);
  }
  // The new row counts against the bound too.
  ASSERT_TRUE(store_.Record(Search("1", now_, SearchOutcome::kFaresFound, 1, 1)));
  const auto history = store_.RouteHistory(Key("1"));
  ASSERT_EQ(history.size(), kHistoryWaitingRowsAtMost);
  EXPECT_EQ(history.front().lowest_fare, 106) << "the oldest gave way";
  EXPECT_EQ(history.back().lowest_fare, 1);
  EXPECT_EQ(store_.DroppedRows(), 6);
}

TEST_F(HistoryStoreTest, AStoreTurnedOffByAFaultOpensAgainOnceItIsGoneAndSaysEachOnce) {
  // A directory at the file's path makes Open fail with kCannotOpen.
  std::filesystem::create_directory(File());
  EXPECT_FALSE(store_.Open(File(), now_));
  EXPECT_EQ(store_.Fault(), HistoryFault::kCannotOpen);
  EXPECT_EQ(store_.TakeNotice(), HistoryNotice::kWentOff);
  // Retrying while the fault is still there fails, and kWentOff is not given a second time.
  EXPECT_FALSE(store_.ReopenIfOff(now_));
  EXPECT_EQ(store_.TakeNotice(), HistoryNotice::kNone) << "still off: nothing new to say";

  std::filesystem::remove(File());
  // ReopenIfOff succeeds once the directory is gone. kBack comes only after a row has landed, and
  // only once.
  EXPECT_TRUE(store_.ReopenIfOff(now_));
  ASSERT_TRUE(store_.Record(Search("1", now_, SearchOutcome::kFailed)));
  EXPECT_EQ(store_.TakeNotice(), HistoryNotice::kBack) << "back once a row landed";
  ASSERT_TRUE(store_.Record(Search("1", now_, SearchOutcome::kFailed)));
  EXPECT_EQ(store_.TakeNotice(), HistoryNotice::kNone);
  EXPECT_EQ(store_.RouteHistory(Key("1")).size(), 2U);
}

TEST(HistoryTextsTest, TrayTipCountsFailingRoutes) {
  // Zero failing routes give the bare name, and a count is written into the text. With the blocked
  // flag set, the blocked text replaces the count.
  EXPECT_EQ(TrayTipWithFailures(0), U("Vellora"));
  EXPECT_EQ(TrayTipWithFailures(1), U("Vellora - 1 条航线搜索失败"));
  EXPECT_EQ(TrayTipWithFailures(12), U("Vellora - 12 条航线搜索失败"));
  EXPECT_EQ(TrayTipWithFailures(2, true), U("Vellora - 站点限制访问"));
}

TEST(HistoryTextsTest, CsvHasABomAHeaderAndOneLinePerSearch) {
  const std::vector<SearchRecord> records{
      {U("1"),
       U("北京"),
       U("上海"),
       U("2013-01-20"),
       {2013, 1, 11, 9, 5, 3},
       680,
       7,
       SearchOutcome::kFaresFound},
      {U("1"),
       U("北京"),
       U("上海"),
       U("2013-01-20"),
       {2013, 1, 11, 9, 8, 3},
       600.5,
       1,
       SearchOutcome::kFaresFound},
      {U("1"),
       U("=1+1"),
       U("a,\"b\""),
       U("2013-01-20"),
       {2013, 1, 11, 9, 11, 3},
       std::nullopt,
       0,
       SearchOutcome::kNothingFound},
      {U("1"),
       U("北京"),
       U("上海"),
       U("2013-01-20"),
       {2013, 1, 11, 9, 14, 3},
       std::nullopt,
       0,
       SearchOutcome::kFailed},
  };
  // Worked rows: 680 is written without decimals and 600.5 with two. A missing fare is an empty
  // field. =1+1 gets a leading apostrophe, and a field with a comma or quotes is quoted with its
  // quotes doubled. Every line ends in CRLF.
  EXPECT_EQ(HistoryCsv(records),
            "\xEF\xBB\xBF"
            "搜索时间,出发城市,到达城市,出发日期,最低价,航班数,结果\r\n"
            "2013-01-11 09:05:03,北京,上海,2013-01-20,680,7,有票\r\n"
            "2013-01-11 09:08:03,北京,上海,2013-01-20,600.50,1,有票\r\n"
            "2013-01-11 09:11:03,'=1+1,\"a,\"\"b\"\"\",2013-01-20,,0,未搜索到\r\n"
            "2013-01-11 09:14:03,北京,上海,2013-01-20,,0,搜索失败\r\n");
  // No records still give the leading bytes and the header line.
  EXPECT_EQ(HistoryCsv({}),
            "\xEF\xBB\xBF搜索时间,出发城市,到达城市,出发日期,最低价,航班数,结果\r\n");
}

TEST(HistoryTextsTest, SummaryTakesTheFirstOfEqualFaresAndSkipsSearchesWithout) {
  const std::vector<SearchRecord> records{
      Search("1", {2013, 1, 11, 9, 0, 0}, SearchOutcome::kFaresFound, 700, 1),
      Search("1", {2013, 1, 11, 9, 3, 0}, SearchOutcome::kFaresFound, 600, 1),
      Search("1", {2013, 1, 11, 9, 6, 0}, SearchOutcome::kFaresFound, 600, 1),
      Search("1", {2013, 1, 11, 9, 9, 0}, SearchOutcome::kFaresFound, 650, 1),
      Search("1", {2013, 1, 11, 9, 12, 0}, SearchOutcome::kFailed),
  };
  // The two 600 fares tie and the earlier, 09:03, wins. The failed 09:12 row has no fare and is
  // skipped, so the latest is 650 at 09:09.
  const FareSummary summary = SummarizeFares(records);
  EXPECT_EQ(summary.lowest, (TimedFare{600, {2013, 1, 11, 9, 3, 0}}));
  EXPECT_EQ(summary.highest, (TimedFare{700, {2013, 1, 11, 9, 0, 0}}));
  EXPECT_EQ(summary.latest, (TimedFare{650, {2013, 1, 11, 9, 9, 0}}));
  EXPECT_EQ(SummaryLine("最低", summary.lowest), U("最低 ￥600  2013-01-11 09:03:00"));
  // With no fares the line shows a dash in place of the fare and time.
  EXPECT_EQ(SummaryLine("最新", SummarizeFares({}).latest), U("最新 -"));
}

TEST(HistoryTimeTest, StoredTimesReadBack) {
  EXPECT_EQ(StoredTime({2013, 1, 2, 3, 4, 5}), "2013-01-02 03:04:05");
  EXPECT_EQ(TimeFromStored("2013-01-02 03:04:05"), (LocalDateTime{2013, 1, 2, 3, 4, 5}));
  // Empty text, 30 February, hour 24, a non-digit and a trailing space all read as
  // kEarliestDateTime: a time must read whole or not at all.
  for (const char* bad : {"", "2013-02-30 00:00:00", "2013-01-02 24:00:00", "2013-01-02T03:04:0x",
                          "2013-01-02 03:04:05 "}) {
    EXPECT_EQ(TimeFromStored(bad), kEarliestDateTime) << bad;
  }
}

}  // namespace
}  // namespace vellora
