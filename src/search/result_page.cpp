#include "search/result_page.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/hosts.h"
#include "search/codecs.h"
#include "search/exchange.h"

namespace vellora {

namespace {

Text Ascii(std::string_view text) { return Text::FromGbk(text); }

}  // namespace

Text FirstPageUrl(const Text& departure_city, const Text& arrival_city, const Text& date) {
  return Ascii("http://") + SearchHost() + Ascii("/search.action?begin=") + departure_city +
         Ascii("&end=") + arrival_city + Ascii("&date=") + date +
         Ascii("&time=0&sort=1&v=1&f=index&bd_source=");
}

Text LaterPageUrl(int page_count, const Text& departure_city, const Text& arrival_city,
                  const Text& date, int page) {
  return Ascii("http://") + SearchHost() +
         Ascii("/search.action?f=index&v=1&time=0&sort=1&bd_source=&date=") + date +
         Ascii("&end=") + arrival_city + Ascii("&begin=") + departure_city +
         Ascii("&page.pageSize=") + IntegerText(kResultPageSize) +
         Ascii("&page.groupSize=0&page.currPageNo=") + IntegerText(page) +
         Ascii("&page.totalPageCount=") + IntegerText(page_count);
}

ResultPageContent ReadResultPage(const Text& page_text) {
  static const Text& kBreak = "<br/>"_gbk;
  static const Text& kClosingTag = " </a>"_gbk;
  static const Text& kNbsp = "&nbsp"_gbk;

  ResultPageContent content;
  content.count = TextBetween(page_text, "搜索到"_gbk, "个航班"_gbk);
  content.page_count = TextBetween(page_text, "[首页][上页] 1/"_gbk, " <a href="_gbk);
  const Text section = TextBetween(page_text, "当前按价格排序"_gbk, "返回首页"_gbk);

  TextPieces pieces(section, "报价(查看)"_gbk);
  Text piece;
  for (std::int64_t i = 1; content.rows.size() < kMaxRowsPerPage && pieces.Next(piece); ++i) {
    const Text number = IntegerText(i) + Ascii(".");
    // A piece without its own number is the text after the last block. Looking for the number
    // first keeps a tenth block's tail from passing as a flight: with a two-digit number the
    // cut below would start a byte later and give "</a>" instead of " </a>".
    if (FindText(piece, number) == -1) break;
    const Text name = TextBetween(piece, number, kBreak);
    if (name.Empty() || name == kClosingTag) break;
    FlightRow row;
    row.flight = DecodeCharRefs(name);
    // The page writes "07:00&nbsp;T3"; with "&nbsp" gone the ";" goes with the decoding.
    row.departure = DecodeCharRefs(RemoveText(TextBetween(piece, "起飞:"_gbk, kBreak), kNbsp));
    row.arrival = DecodeCharRefs(RemoveText(TextBetween(piece, "到达:"_gbk, kBreak), kNbsp));
    row.lowestPrice = TextBetween(piece, "最低价:"_gbk, kBreak);
    // A flight text of blanks only decodes to nothing and ends the list there.
    if (row.flight.Empty()) break;
    content.rows.push_back(std::move(row));
  }
  return content;
}

namespace {

// Whether the guarded site may be asked now, after waiting for the budget's turn; it may not
// while it is paused, also by a search run inside the wait. The request is spent when it may.
bool RequestMayGo(SearchContext& context, SiteGuard& guard) {
  for (;;) {
    const auto now = context.clock.SteadyNow();
    if (guard.pause.Paused(now)) return false;
    const auto wait = guard.budget.WaitBefore(now);
    if (wait <= std::chrono::steady_clock::duration::zero()) {
      guard.budget.Spend(now);
      return true;
    }
    context.pump.WaitForEvents(std::min<std::chrono::milliseconds>(
        std::chrono::ceil<std::chrono::milliseconds>(wait), kBudgetWaitSlice));
    context.pump.ProcessPendingEvents();
  }
}

// One page of a search: none when the site refused it or was not asked.
std::optional<ResultPageContent> ReadPage(SearchContext& context, const Text& url,
                                          DateSearch& search) {
  SiteGuard* guard = context.guard;
  if (guard != nullptr && !RequestMayGo(context, *guard)) return std::nullopt;
  ExchangeAnswer answer;
  const std::string body = FetchWithTimeout(
      context.pump, context.clock,
      {.url = url, .verb = Ascii("GET"), .extra_headers = Ascii("User-Agent: Java/1.6.0_22\r\n")},
      0, nullptr, &answer);
  if (guard != nullptr) {
    if (IsBlockAnswer(answer.status)) {
      const auto asked = RetryAfterWait(answer.retry_after, std::chrono::system_clock::now());
      guard->pause.Block(context.clock.SteadyNow(), asked, guard->interval);
      search.asked_wait = asked;
      return std::nullopt;
    }
    if (IsGoodAnswer(answer.status)) guard->pause.Good();
  }
  return ReadResultPage(Utf8ToAnsi(body));
}

// Hands the page's flights over one by one, while the search holds fewer than
// kMaxRowsPerSearch.
void TakeFlights(SearchContext& context, const ResultPageContent& page, DateSearch& search,
                 SearchListener& listener) {
  for (const FlightRow& flight : page.rows) {
    if (search.flights.size() >= static_cast<std::size_t>(kMaxRowsPerSearch)) break;
    search.flights.push_back(flight);
    listener.FlightRead(flight);
    context.pump.ProcessPendingEvents();
  }
}

}  // namespace

int LastResultPage(const Text& page_count_text) {
  const double pages = TextToNumber(page_count_text);
  // Compared as a real number first: a huge or odd count must not overflow the conversion.
  return std::isfinite(pages) && pages >= 2
             ? static_cast<int>(std::min(std::trunc(pages), static_cast<double>(kMaxResultPages)))
             : 1;
}

DateSearch SearchFlights(SearchContext& context, const Text& departure_city,
                         const Text& arrival_city, const Text& date, SearchListener& listener) {
  const Text from = UrlEncodeUtf8(departure_city);
  const Text to = UrlEncodeUtf8(arrival_city);
  DateSearch search;
  const std::optional<ResultPageContent> first =
      ReadPage(context, FirstPageUrl(from, to, date), search);
  if (!first) {
    search.answer = SearchAnswer::kRefused;
    return search;
  }
  search.count = first->count;
  search.status = "搜索到 "_gbk + first->count + "个航班"_gbk;
  // A page without its count line is no answer of the site's: the exchange failed.
  search.answer = TrimBlanks(first->count).Empty() ? SearchAnswer::kFailed : SearchAnswer::kGood;
  search.page_count = LastResultPage(first->page_count);
  TakeFlights(context, *first, search, listener);
  for (int page = 2; page <= search.page_count; ++page) {
    if (search.flights.size() >= static_cast<std::size_t>(kMaxRowsPerSearch)) break;
    listener.PageComing(page);
    context.pump.ProcessPendingEvents();
    const std::optional<ResultPageContent> later =
        ReadPage(context, LaterPageUrl(search.page_count, from, to, date, page), search);
    if (!later) {
      search.answer = SearchAnswer::kRefused;
      break;
    }
    TakeFlights(context, *later, search, listener);
  }
  return search;
}

}  // namespace vellora
