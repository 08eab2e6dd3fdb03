/*
 * Tests the date helpers the route editor relies on: the next day, the stored departure date text
 * and a strict earlier-than check. It also tests saving an edited route while its refresh interval
 * cannot be written, and the city lists shown on the picker's five tabs. The save case builds a
 * RouteStore on a fixed clock and feeds SaveEditedRoute in-memory list, timer and minute targets,
 * so the list, the timer period and the summary count can be checked afterwards.
 */
#include "routes/route_editing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ini.h"
#include "routes/city_tables.h"
#include "support/route_listing.h"
#include "support/temp_dir.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

TEST(RouteEditing, DatesTheEditorWorksWith) {
  struct Case {
    const char* name;
    LocalDateTime now;
    LocalDateTime next_day;
    const char* stored;
  };
  // OneDayLater keeps the time of day and rolls month and year. 2100 is a century year not
  // divisible by 400, so its February has no 29th. Year 100 is stored without zero padding, as
  // "100-01-01".
  const Case cases[] = {
      {"plain", {2013, 1, 11, 9, 5, 3}, {2013, 1, 12, 9, 5, 3}, "2013-01-11"},
      {"month end", {2013, 1, 31, 23, 59, 59}, {2013, 2, 1, 23, 59, 59}, "2013-01-31"},
      {"leap day", {2012, 2, 28, 0, 0, 0}, {2012, 2, 29, 0, 0, 0}, "2012-02-28"},
      {"no leap day", {2100, 2, 28, 0, 0, 0}, {2100, 3, 1, 0, 0, 0}, "2100-02-28"},
      {"year end", {2013, 12, 31, 12, 0, 0}, {2014, 1, 1, 12, 0, 0}, "2013-12-31"},
      {"early year", {100, 1, 1, 0, 0, 0}, {100, 1, 2, 0, 0, 0}, "100-01-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OneDayLater(c.now), c.next_day);
    EXPECT_EQ(DepartureDateText(c.now).ToUtf8(), c.stored);
    EXPECT_TRUE(IsBefore(c.now, c.next_day));
    EXPECT_FALSE(IsBefore(c.next_day, c.now));
    // IsBefore is strict: a moment is never before itself.
    EXPECT_FALSE(IsBefore(c.now, c.now));
  }
  // A second earlier counts, whatever the date fields say.
  EXPECT_TRUE(IsBefore({2013, 1, 11, 9, 5, 2}, {2013, 1, 11, 9, 5, 3}));
  // The whole date and time is compared, so midnight on 1 February is later than the last second
  // of 31 January.
  EXPECT_FALSE(IsBefore({2013, 2, 1, 0, 0, 0}, {2013, 1, 31, 23, 59, 59}));
}

// A route that reached data.dat is saved, whatever became of the interval: the list is reloaded
// and shows it once, and the timer runs on what Refresh_time.dat holds.
TEST(RouteEditing, ASaveWhoseIntervalCannotBeWrittenStillStoresAndListsTheRouteOnce) {
  struct Case {
    const char* name;
    bool add;
  };
  for (const Case& c : {Case{"add", true}, Case{"modify", false}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto store_path = dir / "data.dat";
    testing::WriteBytes(store_path,
                        Text::FromUtf8("[0111090000]\r\n出发城市=北京\r\n到达城市=上海\r\n"
                                       "出发日期=2013-02-01\r\n心理价位=500\r\n"
                                       "提示方式=气泡\r\n")
                            .Bytes());
    // A directory in the place of Refresh_time.dat makes the interval write fail while data.dat
    // stays writable.
    std::filesystem::create_directory(dir / "Refresh_time.dat");
    FixedClock clock({2013, 1, 11, 9, 5, 3});
    ManualEventPump pump;
    const RouteStore store(clock, pump);
    RouteEditingState state;
    state.EditorStorePath = store_path;
    state.EditorAddMode = c.add ? 1 : 0;
    state.EditorModifyMode = c.add ? 0 : 1;
    state.EditedRouteId = Text::FromGbk("0111090000");
    MemoryListView list;
    RouteList listed(&list);
    MemoryTimer timer;
    // 180000 ms is the 3 minutes held in `minutes`, so the checks below can see both values drop
    // to 0.
    timer.SetPeriod(180000);
    std::int32_t minutes = 3;
    int summaries = 0;
    RouteSaveTargets targets{listed, timer, minutes, [&] { ++summaries; }};
    const Route route =
        Listing(Text::FromUtf8("广州"), Text::FromUtf8("成都"), Text::FromGbk("2013-03-01"),
                Text::FromGbk("800"), Text::FromUtf8("气泡"));

    EXPECT_EQ(SaveEditedRoute(state, store, route, Text::FromGbk("5"), targets),
              SaveOutcome::kIntervalNotSaved);
    // An add appends a second section, while a modify replaces the one already stored.
    const int routes = c.add ? 2 : 1;
    EXPECT_EQ(ListIniSections(store_path).size(), static_cast<std::size_t>(routes));
    ASSERT_EQ(list.RowCount(), routes);
    EXPECT_EQ(list.Cell(routes - 1, kColumnFromCity), Text::FromUtf8("广州"));
    EXPECT_EQ(summaries, c.add ? 1 : 0);
    // No interval could be stored, so the minutes and the timer period follow what
    // Refresh_time.dat yields, which is 0.
    EXPECT_EQ(minutes, 0);
    EXPECT_EQ(timer.Period(), 0);
  }
}

TEST(CityPickerPages, HoldTheCitiesAsListed) {
  struct Page {
    const char* tab;
    int count;
    const char* first;
    const char* last;
  };
  const Page expected[] = {{"热门", 30, "北京", "宁波"},
                           {"A-G", 51, "安庆", "固原"},
                           {"H-L", 50, "呼和浩特", "临沂"},
                           {"M-T", 43, "牡丹江", "吐鲁番"},
                           {"W-Z", 50, "威海", "遵义"}};
  const auto& pages = CityPickerPages();
  ASSERT_EQ(pages.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(expected[i].tab);
    EXPECT_EQ(pages[i].tab.ToUtf8(), expected[i].tab);
    EXPECT_EQ(pages[i].cities.size(), static_cast<std::size_t>(expected[i].count));
    EXPECT_EQ(pages[i].cities.front().ToUtf8(), expected[i].first);
    EXPECT_EQ(pages[i].cities.back().ToUtf8(), expected[i].last);
    // The first tab's caption is "热门城市"; the others wrap the tab name, so "A-G" gives "拼音A-G城市",
    // followed by the shared hint.
    EXPECT_EQ(pages[i].caption.ToUtf8(),
              (i == 0 ? std::string("热门城市") : "拼音" + std::string(expected[i].tab) + "城市") +
                  "(可直接输入城市或点击选择)");
  }
  const std::vector<Text>& mt = pages[3].cities;
  // The entries are kept exactly as listed, including a leading blank and the two repeated cities
  // checked below.
  EXPECT_EQ(mt[16].ToUtf8(), " 秦皇岛");
  EXPECT_EQ(std::count(mt.begin(), mt.end(), Text::FromUtf8("鄯善")), 2);
  EXPECT_EQ(std::count(mt.begin(), mt.end(), Text::FromUtf8("韶关")), 2);
}

}  // namespace
}  // namespace vellora
