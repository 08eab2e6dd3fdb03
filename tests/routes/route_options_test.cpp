/*
 * Tests the optional per-route settings: parsing a date float, carrier codes and a departure
 * window from typed text; reading a flight's carrier and departure minute; and deciding whether a
 * flight passes the filters. It also tests the dates searched around a route's own date, and
 * reading and writing the options as extra keys of the route's section in data.dat. The store
 * tests also check that updating or modifying a route keeps those keys and that deleting it
 * removes them.
 */
#include "routes/route_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "routes/route_editing.h"
#include "routes/route_store.h"
#include "support/route_listing.h"
#include "support/temp_dir.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

Text U(const std::string& utf8) { return Text::FromUtf8(utf8); }
using Codes = std::vector<std::string>;

TEST(RouteOptionsTest, ValuesReadOrAreNothing) {
  // A float must be 0..3 in ASCII digits, and blanks around it are allowed; a full-width digit, a
  // sign or a fraction gives nothing.
  const std::pair<const char*, std::optional<int>> days[] = {{"0", 0},
                                                             {"3", 3},
                                                             {" 2 ", 2},
                                                             {"4", std::nullopt},
                                                             {"-1", std::nullopt},
                                                             {"", std::nullopt},
                                                             {"1.5", std::nullopt},
                                                             {"２", std::nullopt}};
  for (const auto& [text, parsed] : days) EXPECT_EQ(ParseFloatDays(U(text)), parsed) << text;

  // A code is two ASCII letters or digits, upper-cased. Codes are split by a comma, a full-width
  // comma, 、 or whitespace, which includes the ideographic space and tab. A single trailing
  // separator is accepted, but a leading, doubled or empty separator rejects the whole text.
  const std::pair<const char*, std::optional<Codes>> codes[] = {
      {"3U", Codes{"3U"}},
      {"3u, mu ,CA", Codes{"3U", "MU", "CA"}},
      // The separators people type: full-width commas, 、, blanks, one at the end.
      {"CA，MU", Codes{"CA", "MU"}},
      {"CA、MU", Codes{"CA", "MU"}},
      {"CA MU", Codes{"CA", "MU"}},
      {"CA　 MU\t3U", Codes{"CA", "MU", "3U"}},
      {"CA , MU，", Codes{"CA", "MU"}},
      {"MU,", Codes{"MU"}},
      {"MU、 ", Codes{"MU"}},
      {"", std::nullopt},
      {" , ", std::nullopt},
      {",MU", std::nullopt},
      {"CA,,MU", std::nullopt},
      {"CA，、MU", std::nullopt},
      {"CA, ,MU", std::nullopt},
      {"MU,,", std::nullopt},
      {"CAMU", std::nullopt},
      {"ＣＡ", std::nullopt},
      {"ABC", std::nullopt},
      {"M", std::nullopt},
      {"M-", std::nullopt},
      {"东航", std::nullopt},
      {"MU;CA", std::nullopt}};
  for (const auto& [text, parsed] : codes) EXPECT_EQ(ParseCarrierCodes(U(text)), parsed) << text;
  std::string many = "AA";
  // Builds exactly kMaxCarrierCodes codes, which must pass, while one more must fail.
  for (std::size_t i = 1; i < kMaxCarrierCodes; ++i) many += ",AA";
  EXPECT_TRUE(ParseCarrierCodes(U(many)).has_value());
  EXPECT_FALSE(ParseCarrierCodes(U(many + ",AA")).has_value());
  // The stored form joins codes with a plain comma.
  EXPECT_EQ(CarrierCodesText({"3U", "MU"}), U("3U,MU"));

  // A departure window typed by hand: one-digit hours and blanks around the dash.
  const std::pair<const char*, std::optional<DayStretch>> windows[] = {
      {"07:00-12:00", DayStretch{420, 720}},
      {"7:00-12:00", DayStretch{420, 720}},
      {" 7:05 - 9:30 ", DayStretch{425, 570}},
      {"22:00-6:00", DayStretch{1320, 360}},
      {"7:0-12:00", std::nullopt},
      {"007:00-12:00", std::nullopt},
      {"7:00-7:00", std::nullopt},
      {"7:00", std::nullopt},
      {"24:00-6:00", std::nullopt},
      {":00-6:00", std::nullopt}};
  for (const auto& [text, parsed] : windows) {
    EXPECT_EQ(ParseDepartureWindow(U(text)), parsed) << text;
  }
}

TEST(RouteOptionsTest, FlightsPassTheFiltersTheyMeet) {
  // The carrier is the first two-character code after the airline name, upper-cased, or empty when
  // the text has none.
  EXPECT_EQ(CarrierOf(U("川航3U5441")), "3U");
  EXPECT_EQ(CarrierOf(U("东航MU5138")), "MU");
  EXPECT_EQ(CarrierOf(U("mu5138")), "MU");
  EXPECT_EQ(CarrierOf(U("东航")), "");
  // "丄" is 0x81 0x41 in GBK: its second byte is no "A" of a code.
  EXPECT_EQ(CarrierOf(U("丄MU5138")), "MU");
  EXPECT_EQ(CarrierOf(U("丄丅")), "");
  // The departure minute comes from a leading HH:MM, so "07:05" gives 425; text without it gives
  // nothing.
  EXPECT_EQ(DepartureMinuteOf(U("07:05首都T3")), 7 * 60 + 5);
  EXPECT_EQ(DepartureMinuteOf(U("首都T3")), std::nullopt);

  RouteOptions night;
  night.departure_window = DayStretch{22 * 60, 6 * 60};  // across midnight
  RouteOptions morning;
  morning.departure_window = DayStretch{6 * 60, 12 * 60};
  RouteOptions only;
  only.carriers = {"3U", "MU"};
  RouteOptions but;
  but.excluded_carriers = {"MU"};
  struct Case {
    const RouteOptions* options;
    const char* flight;
    const char* departure;
    bool passes;
  };
  // A window includes its start and excludes its end: at night 05:59 passes and 06:00 fails. With
  // a window set, a departure with no time fails. A carrier list rejects a flight with no code,
  // while an exclusion list lets it pass.
  const Case cases[] = {
      {&night, "东航MU1", "23:30浦东T1", true},    {&night, "东航MU1", "05:59浦东T1", true},
      {&night, "东航MU1", "06:00浦东T1", false},   {&night, "东航MU1", "12:00浦东T1", false},
      {&night, "东航MU1", "浦东T1", false},        {&morning, "东航MU1", "06:00浦东T1", true},
      {&morning, "东航MU1", "12:00浦东T1", false}, {&only, "川航3U5441", "08:00双流", true},
      {&only, "国航CA1", "08:00首都", false},      {&only, "某航", "08:00首都", false},
      {&but, "东航MU1", "08:00虹桥", false},       {&but, "国航CA1", "08:00首都", true},
      {&but, "某航", "08:00首都", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PassesFilters(*c.options, U(c.flight), U(c.departure)), c.passes)
        << c.flight << " " << c.departure;
  }
  // Default options report none set, while a departure window alone already counts as a filter.
  EXPECT_FALSE(RouteOptions{}.Any());
  EXPECT_TRUE(night.Filters());
}

TEST(RouteOptionsTest, SearchDatesAreTheOwnDateThenTheDaysAroundItAfterToday) {
  const LocalDateTime today{2013, 1, 11, 9, 5, 3};
  struct Case {
    const char* date;
    int days;
    std::vector<std::string> dates;
  };
  // With today 2013-01-11, the dates are the route's own date and then one day earlier and one
  // later in turn, dropping any day on or before today. The own date is always kept, even when it
  // is past or cannot be read.
  const Case cases[] = {
      {"2013-01-20", 0, {"2013-01-20"}},
      {"2013-01-20", 2, {"2013-01-20", "2013-01-19", "2013-01-21", "2013-01-18", "2013-01-22"}},
      // Today and the days before it are not searched.
      {"2013-01-12", 3, {"2013-01-12", "2013-01-13", "2013-01-14", "2013-01-15"}},
      {"2013-02-28", 1, {"2013-02-28", "2013-02-27", "2013-03-01"}},
      {"2012-12-31", 1, {"2012-12-31"}},
      {"2013-12-31", 1, {"2013-12-31", "2013-12-30", "2014-01-01"}},
      {"bad", 3, {"bad"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> dates;
    for (const Text& date : SearchDates(U(c.date), c.days, today)) dates.push_back(date.ToUtf8());
    EXPECT_EQ(dates, c.dates) << c.date;
  }
}

// One route section as the store writes it, with CRLF line ends.
constexpr const char* kRoute =
    "[0111090000]\r\n出发城市=北京\r\n到达城市=上海\r\n出发日期=2013-02-01\r\n心理价位=500\r\n"
    "提示方式=气泡\r\n";

class RouteOptionsStoreTest : public ::testing::Test {
 protected:
  void Write(const std::string& utf8) { testing::WriteBytes(path_, U(utf8).Bytes()); }
  // Decodes the file as GBK so the tests can compare it with UTF-8 literals.
  std::string File() const { return Text::FromGbk(testing::ReadBytes(path_)).ToUtf8(); }

  testing::TempDir dir_;
  std::filesystem::path path_ = dir_ / "data.dat";
  const Text id_ = Text::FromGbk("0111090000");
  FixedClock clock_{{2013, 1, 11, 9, 5, 3}};
  ManualEventPump pump_;
  // Declared after clock_ and pump_, so it is constructed once both exist.
  RouteStore store_{clock_, pump_};
};

TEST_F(RouteOptionsStoreTest, ReadAndWrittenBackInPlaceBadValuesIgnored) {
  // The window hour 25 and the float 9 are out of range, so both keys are ignored; the lower-case
  // carrier is read upper-cased. The trailing [x] section checks that other sections survive.
  Write(std::string(kRoute) + "起飞时段=25:00-06:00\r\n航空公司=3u,MU\r\n日期浮动=9\r\n[x]\r\n");
  const StoredRouteOptions stored = ReadRouteOptions(path_, id_);
  EXPECT_EQ(stored.options.float_days, 0);
  EXPECT_FALSE(stored.options.departure_window.has_value());
  EXPECT_EQ(stored.options.carriers, (Codes{"3U", "MU"}));
  EXPECT_EQ(stored.ignored_keys, (std::vector<Text>{KeyFloatDays(), KeyDepartureWindow()}));

  RouteOptions options = stored.options;
  options.float_days = 2;
  options.departure_window = DayStretch{22 * 60, 6 * 60};
  options.carriers.clear();
  options.excluded_carriers = {"CA"};
  // A false error code means success. The options are rewritten inside the route's section, the
  // emptied carrier key disappears, and [x] stays in place.
  ASSERT_FALSE(WriteRouteOptions(path_, id_, options));
  EXPECT_EQ(File(), std::string(kRoute) +
                        "起飞时段=22:00-06:00\r\n日期浮动=2\r\n排除航空公司=CA\r\n[x]\r\n");
  EXPECT_EQ(ReadRouteOptions(path_, id_).options, options);
  EXPECT_TRUE(ReadRouteOptions(path_, id_).ignored_keys.empty());

  // Nothing set: the route is as it was written by a program that knows no options.
  ASSERT_FALSE(WriteRouteOptions(path_, id_, RouteOptions{}));
  EXPECT_EQ(File(), std::string(kRoute) + "[x]\r\n");
  // A route no longer in the file is not made again.
  EXPECT_TRUE(WriteRouteOptions(path_, Text::FromGbk("0111090001"), options));
  EXPECT_EQ(ListIniSections(path_).size(), 2U);
}

TEST_F(RouteOptionsStoreTest, KeptByTheUpdateAndTheEditorsModifyGoneWithTheDeletion) {
  const std::string options = "日期浮动=1\r\n航空公司=MU\r\n";
  Write(std::string(kRoute) + options);
  // The update rewrites the route's main fields and leaves the option lines after them.
  ASSERT_FALSE(store_.UpdateRoute(
      path_, Listing(U("广州"), U("成都"), U("2013-03-01"), U("800"), U("音乐"), id_), U("5")));
  EXPECT_EQ(File(),
            "[0111090000]\r\n出发城市=广州\r\n到达城市=成都\r\n出发日期=2013-03-01\r\n"
            "心理价位=800\r\n提示方式=音乐\r\n" +
                options);

  RouteEditingState state;
  state.EditorStorePath = path_;
  state.EditorModifyMode = 1;
  state.EditedRouteId = id_;
  MemoryListView list;
  RouteList routes(&list);
  MemoryTimer timer;
  std::int32_t minutes = 3;
  RouteSaveTargets targets{routes, timer, minutes, [] {}};
  const Route edited = Listing(U("北京"), U("上海"), U("2013-02-01"), U("500"), U("气泡"));
  ASSERT_EQ(SaveEditedRoute(state, store_, edited, U("5"), targets), SaveOutcome::kSaved);
  EXPECT_EQ(File(), kRoute + options);
  EXPECT_EQ(ReadRouteOptions(path_, id_).options.float_days, 1);

  // Deleting the route removes its option keys together with its section, which leaves the file
  // empty.
  ASSERT_FALSE(store_.DeleteRoute(path_, dir_ / "data_below.dat", Route{.id = id_}));
  EXPECT_EQ(File(), "");
}

}  // namespace
}  // namespace vellora
