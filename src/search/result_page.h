#pragma once

// The search result pages of the travel site's mobile search: one page read into the
// latest-flights list, and the pages after the first.

#include <chrono>
#include <cstddef>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "search/site_pause.h"

namespace vellora {

// One flight as the latest-flights list shows it, columns 1 to 4.
struct FlightRow {
  Text flight;     // airline and flight number: 东航MU5138
  Text departure;  // 07:00首都T3
  Text arrival;
  Text lowestPrice;  // ￥680(4.5折), as the page has it
  friend bool operator==(const FlightRow&, const FlightRow&) = default;
};

// What one page text holds.
struct ResultPageContent {
  Text count;       // the number of flights found, as cut (blanks kept)
  Text page_count;  // the total number of pages, as cut
  std::vector<FlightRow> rows;
};

// What the searches of a run do about a site that blocks: no request while it is paused, and a
// pause at each block answer, which is never read as a page; no more requests a minute than the
// budget allows (none set: any number).
struct SiteGuard {
  SitePause pause;
  std::chrono::seconds interval{180};  // the first pause when the answer asks for none
  RequestBudget budget;
};

// A request beyond the budget waits in slices of at most this, dispatching events in between.
inline constexpr std::chrono::seconds kBudgetWaitSlice{1};

// The parts of the main window and of the machine a search works with.
struct SearchContext {
  ListView& latest_flights;  // 超级列表框_最新10班信息
  Label& status_label;       // 透明标签_刷新状态
  EventPump& pump;
  const Clock& clock;          // the exchanges' time-outs run on it
  SiteGuard* guard = nullptr;  // none: every answer is read as a page
  // Set when a page of this search was a block answer, or was not asked for in a pause. Each
  // search has its own: one started inside another's wait does not touch it.
  bool met_block = false;
};

// The site's page-size, as the paging requests announce it.
inline constexpr int kResultPageSize = 5;
// No route has this many pages; a page count beyond it is not believed, so a broken or hostile
// page cannot keep a search requesting pages for ever.
inline constexpr int kMaxResultPages = 100;

// No real page holds this many flights, nor a real search; the blocks after them are ignored and
// no further page is read.
inline constexpr std::size_t kMaxRowsPerPage = 10 * kResultPageSize;
inline constexpr int kMaxRowsPerSearch = 2 * kMaxResultPages * kResultPageSize;

// Mode of ParseResultPage.
inline constexpr int kFirstPageMode = 0;
inline constexpr int kGivenUrlMode = 1;

// The first page of a route's search; cities already percent-encoded, date as yyyymmdd.
Text FirstPageUrl(const Text& departure_city, const Text& arrival_city, const Text& date);
// Page `page` (2 or more) of the same search, announcing `page_count` pages: the number read
// from the first page, written here, so nothing the page held goes into the URL.
Text LaterPageUrl(int page_count, const Text& departure_city, const Text& arrival_city,
                  const Text& date, int page);

// Cuts the counts and the flights out of a page text (GBK). Rows stop at the first block whose
// flight text is missing, is the closing " </a>" after the last block, or decodes to nothing,
// and after kMaxRowsPerPage.
ResultPageContent ReadResultPage(const Text& page_text);

// Appends the flight as the list's next row, numbered on from the rows already there.
void AppendFlightRow(ListView& list, const FlightRow& flight);

// Fetches one result page and appends a row per flight to the latest-flights list, numbered on
// from the rows already there, dispatching events after each row, while the list holds fewer
// than kMaxRowsPerSearch (the callers empty it before a search's first page). In kFirstPageMode the
// URL is built from the cities and the date; otherwise `page_url` is fetched. Returns the
// page-count text; `status_text`, when given, receives "搜索到 " + count + "个航班", and
// `count_text` the count alone. A failed fetch gives an empty page: no rows, an empty page count
// and an empty count. With a guard, a paused site is not asked and a block answer pauses it;
// both give the empty page and set the context's met_block. A request beyond the guard's budget
// first waits its turn, dispatching events; a pause that starts meanwhile stops it.
Text ParseResultPage(SearchContext& context, const Text& page_url, int mode,
                     const Text& departure_city, const Text& arrival_city, const Text& date,
                     Text* status_text = nullptr, Text* count_text = nullptr);

// The last page to read of a search whose first page announced `page_count_text`: the number it
// starts with, fraction dropped, at most kMaxResultPages; 1 (no more pages) below 2.
int LastResultPage(const Text& page_count_text);

// Reads pages 2 to N of a search whose first page announced `page_count_text`, showing
// "状态:正在读取第n页..." in the status label before each. Nothing when N is below 2; no
// more pages once the list holds kMaxRowsPerSearch rows or the search met a block.
void FetchRemainingPages(SearchContext& context, const Text& page_count_text,
                         const Text& departure_city, const Text& arrival_city, const Text& date);

}  // namespace vellora
