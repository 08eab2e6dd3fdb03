#include "search/result_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "flights.h"
#include "search/codecs.h"
#include "support/list_listener.h"
#include "support/sample_site_fixture.h"
#include "support/ui_memory.h"

namespace vellora {
namespace {

using sample_site::Flight;
using sample_site::RouteSettings;
using sample_site::SiteMode;
using testing::Site;

constexpr const char* kBegin = "北京";
constexpr const char* kEnd = "上海";
constexpr const char* kDate = "20130120";
constexpr const char* kEncodedBegin = "%E5%8C%97%E4%BA%AC";
constexpr const char* kEncodedEnd = "%E4%B8%8A%E6%B5%B7";

Text Gbk(const std::string& utf8) { return Text::FromUtf8(utf8); }

// What the list should show for the site's flight.
FlightRow RowOf(const Flight& f) {
  return {Gbk(f.airline + f.number),
          Gbk(sample_site::ClockText(f.departure_minute) + f.departure_airport),
          Gbk(sample_site::ClockText(f.arrival_minute) + f.arrival_airport),
          Gbk("￥" + std::to_string(f.price) + "(" +
              sample_site::DiscountText(f.price, f.full_fare) + ")")};
}

std::vector<Flight> SiteFlights(int count) {
  return sample_site::FlightsFor(kBegin, kEnd, kDate, testing::kSiteNow, count);
}

RouteSettings Settings(int flights, int per_page = 5) {
  RouteSettings settings;
  settings.flights = flights;
  settings.per_page = per_page;
  return settings;
}

using testing::ListListener;

class ResultPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Site().ResetRoutes();
    Site().ClearRequests();
  }

  void SetRoute(const RouteSettings& settings) { Site().SetRoute(kBegin, kEnd, "", settings); }

  DateSearch Search() {
    return SearchFlights(context_, Gbk(kBegin), Gbk(kEnd), Gbk(kDate), shown_);
  }

  std::vector<sample_site::LoggedRequest> SearchRequests() const {
    std::vector<sample_site::LoggedRequest> found;
    for (auto& request : Site().Requests()) {
      if (request.path.starts_with("/search.action")) found.push_back(request);
    }
    return found;
  }

  // The list's rows as flights, checking that column 0 numbers them from 1.
  std::vector<FlightRow> ListedRows() const {
    std::vector<FlightRow> rows;
    for (int r = 0; r < list_.RowCount(); ++r) {
      EXPECT_EQ(list_.Cell(r, 0), IntegerText(r + 1)) << "row " << r;
      rows.push_back({list_.Cell(r, 1), list_.Cell(r, 2), list_.Cell(r, 3), list_.Cell(r, 4)});
    }
    return rows;
  }

  MemoryListView list_{5};
  MemoryLabel label_;
  ManualEventPump pump_;
  SystemClock clock_;
  SearchContext context_{pump_, clock_};
  ListListener shown_{list_, &label_};
};

TEST_F(ResultPageTest, FirstPageRequestIsTheSitesMobileSearch) {
  SetRoute(Settings(3));
  Search();
  const auto requests = SearchRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].version, "HTTP/1.1");
  EXPECT_EQ(requests[0].path,
            "/search.action?begin=%E5%8C%97%E4%BA%AC&end=%E4%B8%8A%E6%B5%B7&date=20130120"
            "&time=0&sort=1&v=1&f=index&bd_source=");
  EXPECT_EQ(requests[0].Header("User-Agent"), "Java/1.6.0_22");
  EXPECT_EQ(requests[0].Header("Host"), Site().HostPort());
}

struct FirstPageCase {
  const char* name;
  RouteSettings settings;
  int expected_rows;  // of the first page
  const char* count;  // as cut from the page, UTF-8
  int page_count;     // as the search read it
  SearchAnswer answer;
  friend void PrintTo(const FirstPageCase& c, std::ostream* out) { *out << c.name; }
};

class FirstPageTest : public ResultPageTest, public ::testing::WithParamInterface<FirstPageCase> {};

TEST_P(FirstPageTest, ListsTheFlightsOfThePage) {
  const FirstPageCase& c = GetParam();
  SetRoute(c.settings);
  const DateSearch search = Search();

  EXPECT_EQ(search.status, Gbk(std::string("搜索到 ") + c.count + "个航班"));
  EXPECT_EQ(search.count, Gbk(c.count));
  EXPECT_EQ(search.page_count, c.page_count);
  EXPECT_EQ(search.answer, c.answer);
  EXPECT_FALSE(search.asked_wait.has_value());
  std::vector<FlightRow> expected;
  const auto flights = SiteFlights(std::max(c.settings.flights, 0));
  for (int i = 0; i < c.expected_rows; ++i) expected.push_back(RowOf(flights[i]));
  const std::vector<FlightRow> listed = ListedRows();
  ASSERT_GE(listed.size(), expected.size());
  EXPECT_EQ(std::vector<FlightRow>(listed.begin(), listed.begin() + c.expected_rows), expected);
  // What the list shows is what the search hands back.
  EXPECT_EQ(search.flights, listed);
  EXPECT_EQ(SearchRequests().size(), static_cast<std::size_t>(c.page_count));
  // Each row shows at once: events are dispatched after every row.
  EXPECT_GE(pump_.DispatchCount(), c.expected_rows);
}

RouteSettings Mode(SiteMode mode, int flights = 12) {
  RouteSettings settings = Settings(flights);
  settings.mode = mode;
  return settings;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, FirstPageTest,
    ::testing::Values(
        // "搜索到 12 个航班": the blanks around the number stay in the status.
        FirstPageCase{"five_of_twelve", Settings(12), 5, " 12 ", 3, SearchAnswer::kGood},
        // A single page has no link after its "1/1", so there is no page count to cut.
        FirstPageCase{"one_flight", Settings(1), 1, " 1 ", 1, SearchAnswer::kGood},
        // The block after the ninth has a two-digit number; the closing tag after the tenth
        // must not become an eleventh row.
        FirstPageCase{"ten_blocks", Settings(10, 10), 10, " 10 ", 1, SearchAnswer::kGood},
        FirstPageCase{"ten_of_twenty", Settings(20, 10), 10, " 20 ", 2, SearchAnswer::kGood},
        FirstPageCase{"no_flights", Settings(0), 0, " 0 ", 1, SearchAnswer::kGood},
        // Without the count line the page is none of the site's.
        FirstPageCase{"empty_body", Mode(SiteMode::kEmpty), 0, "", 1, SearchAnswer::kFailed},
        FirstPageCase{"connection_closed", Mode(SiteMode::kFailing), 0, "", 1,
                      SearchAnswer::kFailed},
        // Cut off inside the list, with a byte that is not UTF-8 before "个航班".
        FirstPageCase{"malformed", Mode(SiteMode::kMalformed), 0, " 12 ?", 1, SearchAnswer::kGood}),
    [](const auto& info) { return std::string(info.param.name); });

struct PagingCase {
  const char* name;
  RouteSettings settings;
  std::optional<std::string> total_text;  // the first page's page-count text, when not its own
  std::vector<int> later_pages;           // requested after the first, in order
  std::vector<int> listed_pages;          // whose flights end up in the list, in order
  friend void PrintTo(const PagingCase& c, std::ostream* out) { *out << c.name; }
};

class PagingTest : public ResultPageTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(PagingTest, ReadsPagesTwoToN) {
  const PagingCase& c = GetParam();
  RouteSettings settings = c.settings;
  settings.total_text = c.total_text;
  SetRoute(settings);
  label_.SetText(Gbk("状态:正在搜索"));

  const DateSearch search = Search();

  const auto requests = SearchRequests();
  ASSERT_EQ(requests.size(), 1 + c.later_pages.size());
  std::vector<Text> captions = {Gbk("状态:正在搜索")};
  for (std::size_t i = 0; i < c.later_pages.size(); ++i) {
    const std::string n = std::to_string(c.later_pages[i]);
    EXPECT_EQ(requests[i + 1].path,
              std::string("/search.action?f=index&v=1&time=0&sort=1&bd_source=&date=") + kDate +
                  "&end=" + kEncodedEnd + "&begin=" + kEncodedBegin +
                  "&page.pageSize=5&page.groupSize=0&page.currPageNo=" + n +
                  "&page.totalPageCount=" + std::to_string(c.later_pages.back()));
    EXPECT_EQ(requests[i + 1].Header("User-Agent"), "Java/1.6.0_22");
    // Later pages belong to the session the first page opened; without its cookie the site
    // would show no flights.
    EXPECT_TRUE(requests[i + 1].Header("Cookie").value_or("").find("QN_SID=") != std::string::npos);
    captions.push_back(Gbk("状态:正在读取第" + n + "页..."));
  }
  EXPECT_EQ(label_.History(), captions);

  const auto flights = SiteFlights(c.settings.flights);
  const auto per_page = static_cast<std::size_t>(c.settings.per_page);
  std::vector<FlightRow> expected;
  for (int page : c.listed_pages) {
    for (std::size_t i = (page - 1) * per_page; i < std::min(flights.size(), page * per_page); ++i)
      expected.push_back(RowOf(flights[i]));
  }
  // Numbered on across pages: page 2's first row is 6.
  EXPECT_EQ(ListedRows(), expected);
  EXPECT_EQ(search.flights, expected);
  EXPECT_EQ(search.page_count, static_cast<int>(1 + c.later_pages.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PagingTest,
    ::testing::Values(
        PagingCase{"three_pages", Settings(15), std::nullopt, {2, 3}, {1, 2, 3}},
        PagingCase{"count_1", Settings(15), "1", {}, {1}},
        PagingCase{"count_empty", Settings(15), "", {}, {1}},
        PagingCase{"count_not_a_number", Settings(15), "x", {}, {1}},
        PagingCase{"count_with_fraction", Settings(15), "3.7", {2, 3}, {1, 2, 3}},
        // The URL carries the number read, never the text as it was cut.
        PagingCase{"count_with_blanks", Settings(15), " 3 ", {2, 3}, {1, 2, 3}},
        PagingCase{"count_with_a_header_line", Settings(15), "2\r\nX-Injected: yes", {2}, {1, 2}},
        PagingCase{"count_with_junk", Settings(15), "3&x=<y> \t", {2, 3}, {1, 2, 3}},
        PagingCase{"last_page_short", Settings(12), std::nullopt, {2, 3}, {1, 2, 3}},
        PagingCase{"failed_middle_page",
                   [] {
                     RouteSettings s = Settings(15);
                     s.fail_page = 2;
                     return s;
                   }(),
                   std::nullopt,
                   {2, 3},
                   {1, 3}},
        PagingCase{"ten_block_pages", Settings(20, 10), std::nullopt, {2}, {1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultPageTest, AnAbsurdPageCountIsNotBelieved) {
  RouteSettings settings = Settings(15);
  settings.total_text = "1e9999";  // read as 1: no page after the first
  SetRoute(settings);
  EXPECT_EQ(Search().page_count, 1);
  EXPECT_EQ(SearchRequests().size(), 1U);
  Site().ClearRequests();
  settings.total_text = "99999999999999999999";
  SetRoute(settings);
  EXPECT_EQ(Search().page_count, kMaxResultPages);
  EXPECT_EQ(SearchRequests().size(), static_cast<std::size_t>(kMaxResultPages));
}

// Pages of sixty blocks, thirty of them: each lists fifty rows, and pages stop coming once the
// search has listed its most.
TEST_F(ResultPageTest, RowsAreCappedPerPageAndPerSearch) {
  constexpr int kBlocksPerPage = 60;
  SetRoute(Settings(30 * kBlocksPerPage, kBlocksPerPage));
  const DateSearch search = Search();
  EXPECT_EQ(search.page_count, 30);
  EXPECT_EQ(list_.RowCount(), kMaxRowsPerSearch);
  EXPECT_EQ(search.flights.size(), static_cast<std::size_t>(kMaxRowsPerSearch));
  const auto requests = SearchRequests();
  EXPECT_EQ(requests.size(), static_cast<std::size_t>(kMaxRowsPerSearch) / kMaxRowsPerPage);
  // The rows are each page's first fifty.
  const auto flights = SiteFlights(30 * kBlocksPerPage);
  EXPECT_EQ(list_.Cell(kMaxRowsPerPage, 1), RowOf(flights[kBlocksPerPage]).flight);
}

// A budget of page requests a minute, on a clock that the waits move: the requests of a search
// and of a search started inside one of its waits all keep to it, and the list stays whole.
TEST_F(ResultPageTest, ABudgetSpacesTheRequestsOfASearchAndOfOneNestedInItsWait) {
  using std::chrono::seconds;
  SetRoute(Settings(12));  // three pages
  FixedClock clock;
  pump_.MoveClockOnShortWaits(clock, kBudgetWaitSlice);
  SiteGuard guard;
  guard.budget.SetLimit(2);
  SearchContext context{pump_, clock, &guard};
  const auto start = clock.SteadyNow();
  const auto search = [&](SearchListener& shown) {
    SearchFlights(context, Gbk(kBegin), Gbk(kEnd), Gbk(kDate), shown);
  };
  search(shown_);
  // Pages 1 and 2 at once, page 3 a minute later.
  EXPECT_EQ(clock.SteadyNow() - start, seconds(60));
  EXPECT_EQ(list_.RowCount(), 12);
  EXPECT_EQ(SearchRequests().size(), 3U);

  // A search started while the next one waits (a double-click) takes its turns first; the
  // waiting search's pages then go a minute apart after them, never more than two a minute.
  MemoryListView nested_list{5};
  ListListener nested{nested_list, &label_};
  bool nested_ran = false;
  pump_.SetHook([&] {
    if (nested_ran || clock.SteadyNow() == start + seconds(60)) return;
    nested_ran = true;
    search(nested);
  });
  list_.DeleteAllRows();
  search(shown_);
  EXPECT_TRUE(nested_ran);
  EXPECT_EQ(nested_list.RowCount(), 12);
  EXPECT_EQ(list_.RowCount(), 12);
  EXPECT_EQ(SearchRequests().size(), 9U);
  // Nine requests at two a minute: the last one four minutes after the first.
  EXPECT_EQ(clock.SteadyNow() - start, seconds(240));
}

struct LastPageCase {
  const char* name;
  const char* page_count;  // UTF-8
  int last_page;
  friend void PrintTo(const LastPageCase& c, std::ostream* out) { *out << c.name; }
};

class LastResultPageTest : public ::testing::TestWithParam<LastPageCase> {};

TEST_P(LastResultPageTest, ClampsTheAnnouncedCount) {
  EXPECT_EQ(LastResultPage(Gbk(GetParam().page_count)), GetParam().last_page);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, LastResultPageTest,
    ::testing::Values(LastPageCase{"three", "3", 3}, LastPageCase{"fraction_dropped", "3.7", 3},
                      LastPageCase{"full_width_digits", "　１２", 12}, LastPageCase{"one", "1", 1},
                      LastPageCase{"just_below_two", "1.99", 1}, LastPageCase{"empty", "", 1},
                      LastPageCase{"negative", "-5", 1}, LastPageCase{"junk", "x3", 1},
                      LastPageCase{"at_the_limit", "100", kMaxResultPages},
                      LastPageCase{"beyond_int", "99999999999999999999", kMaxResultPages}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LaterPageUrlTest, CarriesThePageCountAsANumberOfOurOwn) {
  const Text url = LaterPageUrl(3, Gbk("a"), Gbk("b"), Gbk("20130120"), 2);
  EXPECT_TRUE(url.ToUtf8().ends_with("&page.currPageNo=2&page.totalPageCount=3")) << url;
}

// Pages no site of ours sends: cut by hand.
struct PageTextCase {
  const char* name;
  const char* page;  // UTF-8
  std::vector<std::string> flights;
  friend void PrintTo(const PageTextCase& c, std::ostream* out) { *out << c.name; }
};

class ReadResultPageTest : public ::testing::TestWithParam<PageTextCase> {};

TEST_P(ReadResultPageTest, CutsTheFlights) {
  const ResultPageContent content = ReadResultPage(Gbk(GetParam().page));
  std::vector<std::string> flights;
  for (const FlightRow& row : content.rows) flights.push_back(row.flight.ToUtf8());
  EXPECT_EQ(flights, GetParam().flights);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadResultPageTest,
    ::testing::Values(
        PageTextCase{"decoded_texts",
                     "当前按价格排序1.&#19996;&#33322;MU5138<br/>起飞:07:00&nbsp;T3<br/>"
                     "报价(查看) </a><br/>返回首页",
                     {"东航MU5138"}},
        // A flight text of blanks decodes to nothing and ends the list there.
        PageTextCase{"blank_flight_ends_list",
                     "当前按价格排序1.A1<br/>报价(查看) </a><br/>2.   <br/>报价(查看) </a><br/>"
                     "3.C3<br/>报价(查看) </a><br/>返回首页",
                     {"A1"}},
        // Without any "报价(查看)" the whole section is one piece.
        PageTextCase{"no_separator", "当前按价格排序 x<br/>1.A1<br/>返回首页", {"A1"}},
        PageTextCase{"no_number_no_rows", "当前按价格排序 <a>x</a><br/>报价(查看) 返回首页", {}},
        PageTextCase{"no_list_section", "搜索到 3 个航班 1.A1<br/>", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadResultPageCapTest, StopsAfterTheMostRowsARealPageHolds) {
  std::string list;
  for (int i = 1; i <= 70; ++i)
    list += std::to_string(i) + ".A" + std::to_string(i) + "<br/>报价(查看)";
  const ResultPageContent content = ReadResultPage(Gbk("当前按价格排序" + list + "返回首页"));
  ASSERT_EQ(content.rows.size(), kMaxRowsPerPage);
  EXPECT_EQ(content.rows.back().flight, Gbk("A" + std::to_string(kMaxRowsPerPage)));
}

struct CountsCase {
  const char* name;
  const char* page;  // UTF-8
  const char* count;
  const char* page_count;
  friend void PrintTo(const CountsCase& c, std::ostream* out) { *out << c.name; }
};

class ReadCountsTest : public ::testing::TestWithParam<CountsCase> {};

TEST_P(ReadCountsTest, CutsTheCounts) {
  const ResultPageContent content = ReadResultPage(Gbk(GetParam().page));
  EXPECT_EQ(content.count, Gbk(GetParam().count));
  EXPECT_EQ(content.page_count, Gbk(GetParam().page_count));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadCountsTest,
    ::testing::Values(
        CountsCase{"plain", "搜索到 12 个航班 [首页][上页] 1/3 <a href=", " 12 ", "3"},
        // The euro sign is the one byte 0x80 in GBK: the character after it starts a byte later.
        CountsCase{"euro_sign_before", "€搜索到 12 个航班€[首页][上页] 1/3 <a href=", " 12 ", "3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlightRowTest, CleansTheTimes) {
  const ResultPageContent content =
      ReadResultPage(Gbk("当前按价格排序1.A1<br/>起飞:07:00&nbsp;首都 T3<br/>"
                         "到达:09:10&nbsp;虹桥T2<br/>最低价:￥680(4.5折)<br/>报价(查看)返回首页"));
  ASSERT_EQ(content.rows.size(), 1u);
  EXPECT_EQ(content.rows[0],
            (FlightRow{Gbk("A1"), Gbk("07:00首都T3"), Gbk("09:10虹桥T2"), Gbk("￥680(4.5折)")}));
}

}  // namespace
}  // namespace vellora
