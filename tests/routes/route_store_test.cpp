/*
 * Tests RouteStore, which keeps routes as INI sections in data.dat, the refresh interval in
 * Refresh_time.dat beside it, and per-route sections in a companion data_below.dat. Loading fills
 * a RouteList backed by an in-memory list view and drops expired routes from the file. The
 * fixture's FixedClock drives both the section ids and the expiry check. The ManualEventPump
 * counts the dispatches made during a load and lets a test run code in the middle of one.
 * SetRenameFunctionForTesting swaps the rename that replaces each file, so the tests can check
 * which file an error is charged to and that nothing after a failure is written.
 */
#include "routes/route_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

#include "platform/ini.h"
#include "platform/safe_file.h"
#include "support/disk_fault.h"
#include "support/route_listing.h"
#include "support/temp_dir.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

using testing::FailingBelowRename;
using testing::FailingRename;

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Test literals are UTF-8 source text; U converts them to Text, while G takes its bytes as GBK as
// they stand, so ASCII text and hand-made byte cases pass through unchanged.
Text U(const char* utf8) { return Text::FromUtf8(utf8); }
Text G(std::string_view gbk) { return Text::FromGbk(gbk); }

// Each test gets a fresh temporary directory, so data.dat, data_below.dat and Refresh_time.dat all
// start absent.
class RouteStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path StorePath() const { return dir_ / "data.dat"; }
  std::filesystem::path BelowPath() const { return dir_ / "data_below.dat"; }
  // Every added route gets price 500 and the same notice style; only the cities, the date and the
  // interval minutes vary. The returned result is ignored, so tests that check errors call
  // AddRoute directly.
  void Add(const char* from, const char* to, const char* date, const char* minutes = "5") {
    store_.AddRoute(StorePath(), Listing(U(from), U(to), G(date), G("500"), U("气泡")), G(minutes));
  }
  // Column 0 of each row is the route id, which is the section name in data.dat.
  std::vector<Text> Ids() const {
    std::vector<Text> ids;
    for (int row = 0; row < list_.RowCount(); ++row) ids.push_back(list_.Cell(row, 0));
    return ids;
  }

  TempDir dir_;
  // The clock's month, day, hour, minute and second make the first added id 0111090503.
  FixedClock clock_{{2013, 1, 11, 9, 5, 3}};
  ManualEventPump pump_;
  // Members are initialised in declaration order, so clock_ and pump_ exist before store_ is built
  // from them.
  RouteStore store_{clock_, pump_};
  MemoryListView list_;
  // routes_ is declared after list_ because it is given list_'s address.
  RouteList routes_{&list_};
};

// A route counts as expired on its own date and before it. Any date that cannot be read as a real
// date also counts as expired: an impossible day, an empty string or text. A month without its
// leading zero is still read, so that case stays live.
TEST_F(RouteStoreTest, IsExpiredAroundToday) {
  struct Case {
    const char* date;
    bool expired;
  };
  const Case cases[] = {
      {"2013-01-10", true}, {"2013-01-11", true}, {"2013-01-12", false}, {"2014-01-01", false},
      {"2013-02-30", true}, {"", true},           {"abc", true},         {"2013-1-12", false},
  };
  // Streaming the date labels a failing case.
  for (const Case& c : cases) EXPECT_EQ(store_.IsExpired(G(c.date)), c.expired) << c.date;
}

// The section name is the id built from the clock. The keys always come in this order, whatever
// order the Listing holds, each line ends in CR LF, and the interval goes to its own file.
TEST_F(RouteStoreTest, AddWritesTheSectionInKeyOrderAndTheInterval) {
  Add("青岛", "成都", "2013-01-15", "3");
  const std::string expected = (U("[0111090503]\r\n出发城市=青岛\r\n到达城市=成都\r\n") +
                                U("出发日期=2013-01-15\r\n心理价位=500\r\n提示方式=气泡\r\n"))
                                   .Bytes();
  EXPECT_EQ(ReadBytes(StorePath()), expected);
  // Refresh_time.dat is written beside data.dat, with one section and one key.
  EXPECT_EQ(ReadBytes(dir_ / "Refresh_time.dat"), "[Refresh_time]\r\ntime=3\r\n");
}

// The year is not part of the id, and each of month, day, hour, minute and second is zero-padded
// to two digits. For example, 02 01 03 04 05 becomes 0102030405. Routes are listed in file order,
// not in id order.
TEST_F(RouteStoreTest, IdsHaveTwoDigitsPerPart) {
  clock_.Set({2013, 12, 31, 23, 59, 58});
  Add("北京", "上海", "2014-01-02");
  clock_.Set({2013, 1, 2, 3, 4, 5});
  Add("北京", "广州", "2014-01-02");
  store_.LoadRoutes(StorePath(), routes_);
  EXPECT_EQ(Ids(), (std::vector<Text>{G("1231235958"), G("0102030405")}));
}

// The file's key order does not matter: each row always has id, from city, to city, date, price
// and notice, then two empty columns. Sections with a past, impossible or missing date are dropped
// from the list and erased from data.dat. An empty value stays an empty cell.
TEST_F(RouteStoreTest, LoadFillsColumnsInFileOrderAndDropsExpiredRoutes) {
  WriteBytes(StorePath(), U("[r1]\r\n提示方式=音乐\r\n出发日期=2013-01-12\r\n出发城市=北京\r\n"
                            "[old]\r\n出发日期=2013-01-11\r\n"
                            "[bad]\r\n出发日期=2013-02-30\r\n"
                            "[r2]\r\n出发日期=2013-02-01\r\n到达城市=成都\r\n心理价位=\r\n"
                            "[none]\r\n出发城市=北京\r\n")
                              .Bytes());
  // The stale row shows that the list is emptied before any route is added.
  list_.AppendRow(G("stale"));
  store_.LoadRoutes(StorePath(), routes_);
  ASSERT_EQ(list_.RowCount(), 2);
  EXPECT_EQ(list_.Row(0), (std::vector<Text>{G("r1"), U("北京"), G(""), G("2013-01-12"), G(""),
                                             U("音乐"), G(""), G("")}));
  EXPECT_EQ(list_.Row(1), (std::vector<Text>{G("r2"), G(""), U("成都"), G("2013-02-01"), G(""),
                                             G(""), G(""), G("")}));
  EXPECT_EQ(ListIniSections(StorePath()), (std::vector<Text>{G("r1"), G("r2")}));
  // Five sections are read here, three of them dropped, so five dispatches are counted.
  EXPECT_EQ(pump_.DispatchCount(), 5);  // once per section, kept or dropped
}

// A missing file and a zero-byte file are both read as no routes, and the stale row is cleared in
// both cases.
TEST_F(RouteStoreTest, MissingOrEmptyStoreEmptiesTheList) {
  list_.AppendRow(G("stale"));
  store_.LoadRoutes(StorePath(), routes_);
  EXPECT_EQ(list_.RowCount(), 0);
  WriteBytes(StorePath(), "");
  list_.AppendRow(G("stale"));
  store_.LoadRoutes(StorePath(), routes_);
  EXPECT_EQ(list_.RowCount(), 0);
}

// Writes killed before their rename leave temporary files beside data.dat and
// Refresh_time.dat; the load that every start makes removes them and keeps the rest.
TEST_F(RouteStoreTest, ALoadRemovesWhatKilledWritesLeft) {
  // The store holds one live route before the leftovers are put in place.
  Add("北京", "上海", "2013-02-01");
  const std::string store_before = ReadBytes(StorePath());
  // Temporary files are named after their target plus a tmp- suffix, both for data.dat and for
  // Refresh_time.dat, and every one of them must go.
  const std::vector<std::string> leftovers = {"data.dat.tmp-Ab3dE9", "data.dat.tmp-zz0000",
                                              "Refresh_time.dat.tmp-Q1w2E3"};
  // The leftovers hold the first nine bytes of the store, the shape of a write cut short.
  for (const std::string& name : leftovers) WriteBytes(dir_ / name, store_before.substr(0, 9));
  // A name without the tmp- suffix is not a leftover and must survive the load.
  WriteBytes(dir_ / "data.dat.backup", "kept");
  store_.LoadRoutes(StorePath(), routes_);
  EXPECT_EQ(list_.RowCount(), 1);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"data.dat", "data.dat.backup", "Refresh_time.dat"}));
  // The cleanup leaves the real store byte for byte as it was.
  EXPECT_EQ(ReadBytes(StorePath()), store_before);
}

// AddRoute does not check expiry: a route dated today is written, and only the next load drops it
// from both the list and the file.
TEST_F(RouteStoreTest, AddingARouteDatedTodayIsDroppedByTheNextLoad) {
  Add("北京", "上海", "2013-01-11");
  EXPECT_EQ(ListIniSections(StorePath()).size(), 1u);
  store_.LoadRoutes(StorePath(), routes_);
  EXPECT_EQ(list_.RowCount(), 0);
  EXPECT_TRUE(ListIniSections(StorePath()).empty());
}

// Two adds in one second (or a year apart to the second) would share an id, and the second
// would overwrite the first: it takes the next second that no route has.
TEST_F(RouteStoreTest, AnIdAlreadyTakenMovesToTheNextFreeSecond) {
  // now is the clock time of the add; id is the section the add must create.
  struct Case {
    const char* name;
    LocalDateTime now;
    std::vector<std::string> taken;  // ids in the file before the add
    const char* id;
  };
  // The cases carry a taken second into the minute, hour, day and month, including a leap-year
  // February. A year apart gives the same id. At year end the id wraps to 0101000000, and when
  // that is taken as well the route moves on to 0101000001.
  const Case cases[] = {
      {"free", {2013, 1, 11, 9, 5, 3}, {"0111090502"}, "0111090503"},
      {"same second", {2013, 1, 11, 9, 5, 3}, {"0111090503"}, "0111090504"},
      {"next second taken too", {2013, 1, 11, 9, 5, 3}, {"0111090504", "0111090503"}, "0111090505"},
      {"a year apart", {2014, 1, 11, 9, 5, 3}, {"0111090503"}, "0111090504"},
      {"minute", {2013, 1, 11, 9, 5, 59}, {"0111090559"}, "0111090600"},
      {"hour", {2013, 1, 11, 9, 59, 59}, {"0111095959"}, "0111100000"},
      {"day", {2013, 1, 11, 23, 59, 59}, {"0111235959"}, "0112000000"},
      {"month", {2013, 1, 31, 23, 59, 59}, {"0131235959"}, "0201000000"},
      {"leap day", {2012, 2, 28, 23, 59, 59}, {"0228235959"}, "0229000000"},
      {"no leap day", {2013, 2, 28, 23, 59, 59}, {"0228235959"}, "0301000000"},
      {"year", {2013, 12, 31, 23, 59, 59}, {"1231235959", "0101000000"}, "0101000001"},
  };
  for (const Case& c : cases) {
    // Each case has its own directory, so ids from one case cannot collide with another.
    TempDir dir;
    const auto path = dir / "data.dat";
    std::string before;
    for (const std::string& id : c.taken)
      before += "[" + id + "]\r\n" + U("出发城市=旧\r\n").Bytes();
    WriteBytes(path, before);
    clock_.Set(c.now);
    // A false result means the write succeeded.
    ASSERT_FALSE(store_.AddRoute(
        path, Listing(U("北京"), U("上海"), G("2015-01-01"), G("500"), U("气泡")), G("5")))
        << c.name;
    std::vector<Text> expected;
    for (const std::string& id : c.taken) expected.push_back(G(id));
    expected.push_back(G(c.id));
    // The new section is appended after the existing ones, which keep their order.
    EXPECT_EQ(ListIniSections(path), expected) << c.name;
    EXPECT_EQ(ReadIniKey(path, G(c.id), KeyFromCity()), U("北京")) << c.name;
    for (const std::string& id : c.taken) {
      EXPECT_EQ(ReadIniKey(path, G(id), KeyFromCity()), U("旧")) << c.name << " " << id;
    }
  }
}

// Both adds read the same clock second, so the second route moves to 0111090504 and neither
// overwrites the other.
TEST_F(RouteStoreTest, TwoAddsInOneSecondKeepBothRoutes) {
  Add("北京", "上海", "2013-02-01");
  Add("广州", "成都", "2013-03-01");
  store_.LoadRoutes(StorePath(), routes_);
  EXPECT_EQ(Ids(), (std::vector<Text>{G("0111090503"), G("0111090504")}));
  EXPECT_EQ(list_.Cell(0, kColumnFromCity), U("北京"));
  EXPECT_EQ(list_.Cell(1, kColumnFromCity), U("广州"));
}

// The update changes every field of the first route and the interval to 10 minutes, but its
// section keeps its id and its place before the route added a second later.
TEST_F(RouteStoreTest, UpdateKeepsIdAndPlace) {
  Add("北京", "上海", "2013-02-01");
  clock_.Set({2013, 1, 11, 9, 5, 4});
  Add("广州", "成都", "2013-03-01");
  store_.UpdateRoute(
      StorePath(),
      Listing(U("深圳"), U("上海"), G("2013-02-02"), G("450"), U("音乐"), G("0111090503")),
      G("10"));
  store_.LoadRoutes(StorePath(), routes_);
  ASSERT_EQ(list_.RowCount(), 2);
  EXPECT_EQ(list_.Row(0), (std::vector<Text>{G("0111090503"), U("深圳"), U("上海"), G("2013-02-02"),
                                             G("450"), U("音乐"), G(""), G("")}));
  EXPECT_EQ(list_.Cell(1, kColumnRouteId), G("0111090504"));
  EXPECT_EQ(ReadIniKey(dir_ / "Refresh_time.dat", G("Refresh_time"), G("time")), G("10"));

  // A route deleted meanwhile comes back at the end.
  store_.DeleteRoute(StorePath(), BelowPath(), Route{.id = G("0111090503")});
  store_.UpdateRoute(
      StorePath(),
      Listing(U("深圳"), U("上海"), G("2013-02-02"), G("450"), U("音乐"), G("0111090503")),
      G("10"));
  store_.LoadRoutes(StorePath(), routes_);
  // The recreated route now follows the one that was never deleted.
  EXPECT_EQ(Ids(), (std::vector<Text>{G("0111090504"), G("0111090503")}));
}

// A delete takes the route's section out of data.dat and the section with the same id out of
// data_below.dat, and keeps every other section byte for byte.
TEST_F(RouteStoreTest, DeleteRemovesTheRouteFromBothFiles) {
  Add("北京", "上海", "2013-02-01");
  WriteBytes(BelowPath(), "[0111090503]\r\nx=1\r\n[other]\r\ny=2\r\n");
  const std::string store_before = ReadBytes(StorePath());

  // An empty id matches no section, and neither file changes at all.
  store_.DeleteRoute(StorePath(), BelowPath(), Route{.id = G("")});
  EXPECT_EQ(ReadBytes(StorePath()), store_before);
  EXPECT_EQ(ReadBytes(BelowPath()), "[0111090503]\r\nx=1\r\n[other]\r\ny=2\r\n");

  store_.DeleteRoute(StorePath(), BelowPath(), Route{.id = G("0111090503")});
  EXPECT_TRUE(ListIniSections(StorePath()).empty());
  EXPECT_EQ(ReadBytes(BelowPath()), "[other]\r\ny=2\r\n");

  // No data_below.dat: nothing is created.
  std::filesystem::remove(BelowPath());
  store_.DeleteRoute(StorePath(), BelowPath(), Route{.id = G("0111090503")});
  // When data_below.dat is absent, a delete does not create it.
  EXPECT_FALSE(std::filesystem::exists(BelowPath()));
}

// What the INI layer could not write comes back to the caller, and nothing after it is written.
TEST_F(RouteStoreTest, WritesReportTheirErrors) {
  Add("北京", "上海", "2013-02-01");
  WriteBytes(BelowPath(), "[0111090503]\r\nx=1\r\n");
  const std::string store_before = ReadBytes(StorePath());
  const std::string below_before = ReadBytes(BelowPath());
  const std::string refresh_before = ReadBytes(dir_ / "Refresh_time.dat");
  // A store whose directory is a file: no permission check involved, so it fails for root too.
  const auto blocked = dir_ / "Refresh_time.dat" / "data.dat";
  const Text id = G("0111090503");
  // write performs one store call and returns its error; failing_rename selects the injected
  // rename that always fails.
  struct Case {
    const char* name;
    std::function<std::error_code()> write;
    bool failing_rename;
    std::error_code expected;
  };
  // A path under a regular file gives not_a_directory. A refused rename gives io_error for add,
  // update and delete alike. A value with a line break is refused as invalid_argument before
  // anything is written, since it would start a new line, here a section header, in the INI text.
  const Case cases[] = {
      {"add where no file can be made",
       [&] {
         return store_.AddRoute(
             blocked, Listing(U("北京"), U("上海"), G("2013-02-01"), G("1"), U("气泡")), G("3"));
       },
       false, std::make_error_code(std::errc::not_a_directory)},
      {"update where no file can be made",
       [&] {
         return store_.UpdateRoute(
             blocked, Listing(U("北京"), U("上海"), G("2013-02-01"), G("1"), U("气泡"), id),
             G("3"));
       },
       false, std::make_error_code(std::errc::not_a_directory)},
      {"add that cannot replace the file",
       [&] {
         return store_.AddRoute(StorePath(),
                                Listing(U("北京"), U("上海"), G("2013-02-01"), G("1"), U("气泡")),
                                G("3"));
       },
       true, std::make_error_code(std::errc::io_error)},
      {"update that cannot replace the file",
       [&] {
         return store_.UpdateRoute(
             StorePath(), Listing(U("北京"), U("上海"), G("2013-02-01"), G("1"), U("气泡"), id),
             G("3"));
       },
       true, std::make_error_code(std::errc::io_error)},
      {"delete that cannot replace the file",
       [&] { return store_.DeleteRoute(StorePath(), BelowPath(), Route{.id = id}); }, true,
       std::make_error_code(std::errc::io_error)},
      {"a city with a line break",
       [&] {
         return store_.AddRoute(
             StorePath(), Listing(U("北京\r\n[x]"), U("上海"), G("2013-02-01"), G("1"), U("气泡")),
             G("3"));
       },
       false, std::make_error_code(std::errc::invalid_argument)},
  };
  for (const Case& c : cases) {
    // A null pointer restores the normal rename. It is restored straight after each call, so the
    // checks and the next case run with working renames.
    SetRenameFunctionForTesting(c.failing_rename ? &FailingRename : nullptr);
    EXPECT_EQ(c.write(), c.expected) << c.name;
    SetRenameFunctionForTesting(nullptr);
    // All three files stay byte-identical after every failing case. Nothing is half-written, and
    // the interval is not written once the route file has failed.
    EXPECT_EQ(ReadBytes(StorePath()), store_before) << c.name;
    EXPECT_EQ(ReadBytes(BelowPath()), below_before) << c.name;
    EXPECT_EQ(ReadBytes(dir_ / "Refresh_time.dat"), refresh_before) << c.name;
  }

  // The route left data.dat, but data_below.dat could not be replaced.
  SetRenameFunctionForTesting(&FailingBelowRename);
  EXPECT_EQ(store_.DeleteRoute(StorePath(), BelowPath(), Route{.id = id}), std::errc::io_error);
  SetRenameFunctionForTesting(nullptr);
  EXPECT_TRUE(ListIniSections(StorePath()).empty());
  EXPECT_EQ(ReadBytes(BelowPath()), below_before);
}

// A change says which of its two files failed: a route that reached data.dat is told apart from
// one that did not, whatever became of Refresh_time.dat or data_below.dat afterwards.
TEST_F(RouteStoreTest, AChangeSaysWhichFileFailed) {
  const Text id = G("0111090503");
  // Each case states the expected error for data.dat, whether the companion file failed, and
  // whether data.dat ends up holding one section.
  struct Case {
    const char* name;
    std::function<RouteChange()> change;
    bool interval_blocked;  // Refresh_time.dat is a directory
    // The rename in force during the change; a null pointer means the normal rename.
    int (*rename)(const char*, const char*);
    std::errc route_file;  // std::errc() for none
    bool companion_failed;
    bool route_in_file;
  };
  // When the interval is blocked, the route still reaches data.dat and only the companion error is
  // set. When data.dat's rename is refused, the change reports io_error and the companion is left
  // alone. When data_below.dat is refused, the route is already gone from data.dat.
  const Case cases[] = {
      {"add, interval blocked",
       [&] {
         return store_.AddRoute(StorePath(),
                                Listing(U("北京"), U("上海"), G("2013-02-01"), G("1"), U("气泡")),
                                G("3"));
       },
       true, nullptr, std::errc(), true, true},
      {"update, interval blocked",
       [&] {
         return store_.UpdateRoute(
             StorePath(), Listing(U("北京"), U("上海"), G("2013-02-01"), G("1"), U("气泡"), id),
             G("3"));
       },
       true, nullptr, std::errc(), true, true},
      {"add, route file refused",
       [&] {
         return store_.AddRoute(StorePath(),
                                Listing(U("北京"), U("上海"), G("2013-02-01"), G("1"), U("气泡")),
                                G("3"));
       },
       false, &FailingRename, std::errc::io_error, false, false},
      {"delete, below file refused",
       [&] { return store_.DeleteRoute(StorePath(), BelowPath(), Route{.id = id}); }, false,
       &FailingBelowRename, std::errc(), true, false},
      {"delete, route file refused",
       [&] { return store_.DeleteRoute(StorePath(), BelowPath(), Route{.id = id}); }, false,
       &FailingRename, std::errc::io_error, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole directory is recreated, so each case starts from empty files.
    std::filesystem::remove_all(dir_.Path());
    std::filesystem::create_directories(dir_.Path());
    // Update and delete cases need a route to act on. It is added with the normal rename, because
    // the injected one is installed only later.
    const bool deleting = std::string_view(c.name).starts_with("delete");
    if (deleting || std::string_view(c.name).starts_with("update"))
      Add("北京", "上海", "2013-02-01");
    // data_below.dat holds a section under the route's id, so a delete has something to remove
    // there.
    WriteBytes(BelowPath(), "[0111090503]\r\nx=1\r\n");
    // A directory in the place of Refresh_time.dat makes the interval write fail without depending
    // on permissions.
    if (c.interval_blocked) {
      std::filesystem::remove(dir_ / "Refresh_time.dat");
      std::filesystem::create_directory(dir_ / "Refresh_time.dat");
    }
    SetRenameFunctionForTesting(c.rename);
    const RouteChange change = c.change();
    SetRenameFunctionForTesting(nullptr);
    // std::errc() in the table means data.dat is expected to take the change.
    if (c.route_file == std::errc()) {
      EXPECT_TRUE(change.RouteFileChanged()) << change.route_file.message();
    } else {
      EXPECT_EQ(change.route_file, c.route_file);
    }
    // companion_file converts to true only when it holds an error.
    EXPECT_EQ(static_cast<bool>(change.companion_file), c.companion_failed);
    // The companion is tried only after data.dat took the change.
    if (change.route_file) {
      EXPECT_FALSE(change.companion_file);
    }
    EXPECT_EQ(ListIniSections(StorePath()).size(), c.route_in_file ? 1u : 0u);
  }
}

// A load nested in another, while the first row is shown: a reload of the same list (an editor's
// save through either store) ends the outer load, whose rows would come twice; a load of another
// list leaves the outer load to finish.
TEST_F(RouteStoreTest, ANestedLoadStopsOnlyALoadOfTheSameList) {
  // other_store runs the nested load through a second RouteStore; other_list fills a separate
  // list.
  struct Case {
    const char* name;
    bool other_store;
    bool other_list;
  };
  const Case cases[] = {
      {"same store, same list", false, false},
      {"other store, same list", true, false},
      {"same store, other list", false, true},
      {"other store, other list", true, true},
  };
  // The three routes get ids ending 03, 04 and 05 and are listed in that order.
  Add("北京", "上海", "2013-02-01");
  clock_.Set({2013, 1, 11, 9, 5, 4});
  Add("广州", "成都", "2013-03-01");
  clock_.Set({2013, 1, 11, 9, 5, 5});
  Add("深圳", "西安", "2013-03-02");
  const std::vector<Text> all = {G("0111090503"), G("0111090504"), G("0111090505")};
  // The second store shares the clock and the pump with store_, just as an editor would.
  RouteStore editor_store(clock_, pump_);
  for (const Case& c : cases) {
    MemoryListView other_view;
    RouteList other_list{&other_view};
    bool nested = false;
    // The hook runs at the first dispatch of the outer load, after its first row is shown. The
    // flag keeps it to one run, because the nested load dispatches through the same pump.
    pump_.SetHook([&] {
      if (nested) return;
      nested = true;
      const RouteStore& store = c.other_store ? editor_store : store_;
      // The middle route's to city becomes the case name, so the test can see that the final rows
      // come from the updated file.
      store.UpdateRoute(
          StorePath(),
          Listing(U("广州"), U(c.name), G("2013-03-01"), G("500"), U("气泡"), G("0111090504")),
          G("5"));
      store.LoadRoutes(StorePath(), c.other_list ? other_list : routes_);
    });
    store_.LoadRoutes(StorePath(), routes_);
    pump_.SetHook(nullptr);
    // In every case the list ends with exactly three rows in file order. A same-list reload stops
    // the outer load before it repeats rows; with another list, the outer load goes on and reads
    // the updated middle route itself.
    EXPECT_EQ(Ids(), all) << c.name;
    EXPECT_EQ(list_.Cell(1, kColumnToCity), U(c.name)) << c.name;
    // The separate list is filled only when the nested load targets it.
    EXPECT_EQ(other_view.RowCount(), c.other_list ? 3 : 0) << c.name;
  }
}

}  // namespace
}  // namespace vellora

namespace vellora {
namespace {

// ReadRefreshMinutes keeps only the leading integer, so 2.9 becomes 2. An empty value, text or a
// missing file give 0, and a negative number is kept. RefreshPeriodMs multiplies by 60000 ms, and
// zero or a negative value gives 0, which stops the timer.
TEST(RefreshIntervalTest, StoredMinutesToTimerPeriod) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no Refresh_time.dat
    std::int32_t minutes;
    int period_ms;
  };
  const Case cases[] = {
      {"five", "[Refresh_time]\r\ntime=5\r\n", 5, 300000},
      {"fraction dropped", "[Refresh_time]\r\ntime=2.9\r\n", 2, 120000},
      {"empty value", "[Refresh_time]\r\ntime=\r\n", 0, 0},
      {"not a number", "[Refresh_time]\r\ntime=abc\r\n", 0, 0},
      {"negative stops the timer", "[Refresh_time]\r\ntime=-3\r\n", -3, 0},
      {"no file", std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    // The file is created only for cases that give its contents.
    if (c.file) testing::WriteBytes(dir / "Refresh_time.dat", *c.file);
    const std::int32_t minutes = ReadRefreshMinutes(dir / "Refresh_time.dat");
    EXPECT_EQ(minutes, c.minutes) << c.name;
    EXPECT_EQ(RefreshPeriodMs(minutes), c.period_ms) << c.name;
  }
}

// VELLORA_MINUTE_MS replaces the 60000 ms minute only for values from 1 to 60000; 100 gives 3 ×
// 100 = 300 ms. Zero, negatives, values above 60000, text and the empty string all fall back to 3
// × 60000 = 180000 ms.
TEST(RouteStore, AShortenedMinuteOnlyForSensibleSettings) {
  const struct {
    const char* value;
    int period_ms;
  } cases[] = {{"100", 300},      {"60000", 180000}, {"0", 180000}, {"-5", 180000},
               {"60001", 180000}, {"abc", 180000},   {"", 180000}};
  for (const auto& c : cases) {
    // The last argument, 1, overwrites the value left by the previous case.
    setenv("VELLORA_MINUTE_MS", c.value, 1);
    EXPECT_EQ(RefreshPeriodMs(3), c.period_ms) << c.value;
  }
  // Unsetting the variable restores the normal minute for the tests that follow.
  unsetenv("VELLORA_MINUTE_MS");
  EXPECT_EQ(RefreshPeriodMs(3), 180000);
}

}  // namespace
}  // namespace vellora
