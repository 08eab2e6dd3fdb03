#pragma once

// The search result pages of the travel site's mobile search: a route's search on one date,
// page after page, handed back as data. Whoever shows the flights as they come listens.

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/text.h"
#include "search/site_pause.h"

namespace vellora {

// One flight as the latest-flights list shows it, columns 1 to 4 (column 0 numbers the rows).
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

// What a search works with.
struct SearchContext {
  EventPump& pump;
  const Clock& clock;          // the exchanges' time-outs run on it
  SiteGuard* guard = nullptr;  // none: every answer is read as a page
};

// Learns of a search's progress while it runs, so that the user watches the flights come in.
// Events are dispatched after each call: handlers may nest.
class SearchListener {
 public:
  virtual ~SearchListener() = default;
  // Page `page` (2 or more) is asked for next.
  virtual void PageComing(int page) = 0;
  // A flight of the page just read, in the site's order.
  virtual void FlightRead(const FlightRow& flight) = 0;
};

// How the site answered a search.
enum class SearchAnswer {
  kGood,     // its first page came with the count line
  kFailed,   // the exchange failed, or the first page was none of the site's
  kRefused,  // the site refused a page, or was paused and not asked
};

// What a search of a route on one date found.
struct DateSearch {
  std::vector<FlightRow> flights;  // every page's, in order; at most kMaxRowsPerSearch
  int page_count = 1;              // the pages its first page announced, as read (LastResultPage)
  Text count;                      // the first page's number of flights, as cut (blanks kept)
  // "搜索到 N个航班" of the first page; empty when the first page was refused.
  Text status;
  SearchAnswer answer = SearchAnswer::kFailed;
  // The wait the site asked for when it refused; none when it asked none or did not refuse.
  std::optional<std::chrono::seconds> asked_wait;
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

// The last page to read of a search whose first page announced `page_count_text`: the number it
// starts with, fraction dropped, at most kMaxResultPages; 1 (no more pages) below 2.
int LastResultPage(const Text& page_count_text);

// Searches the route from `departure_city` to `arrival_city` (GBK, percent-encoded here) on
// `date` (yyyymmdd): the first page, then pages 2 to N as it announced, telling `listener` of
// each page before it is asked and of each flight, dispatching events after each. No more pages
// once kMaxRowsPerSearch flights came or a page was refused. A failed fetch gives an empty page:
// no flights, no page count and no count. With a guard, a paused site is not asked and a block
// answer pauses it; both end the search as refused. A request beyond the guard's budget first
// waits its turn, dispatching events; a pause that starts meanwhile stops it.
DateSearch SearchFlights(SearchContext& context, const Text& departure_city,
                         const Text& arrival_city, const Text& date, SearchListener& listener);

}  // namespace vellora
