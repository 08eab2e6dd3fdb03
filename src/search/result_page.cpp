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

}  // namespace

void AppendFlightRow(ListView& list, const FlightRow& flight) {
  const int row = list.AppendRow(Text());
  // The number follows the row's place in the list, so later pages number on.
  list.SetCell(row, 0, IntegerText(static_cast<std::int64_t>(row) + 1));
  list.SetCell(row, 1, flight.flight);
  list.SetCell(row, 2, flight.departure);
  list.SetCell(row, 3, flight.arrival);
  list.SetCell(row, 4, flight.lowestPrice);
}

Text ParseResultPage(SearchContext& context, const Text& page_url, int mode,
                     const Text& departure_city, const Text& arrival_city, const Text& date,
                     Text* status_text, Text* count_text) {
  const Text url =
      mode == kFirstPageMode ? FirstPageUrl(departure_city, arrival_city, date) : page_url;
  SiteGuard* guard = context.guard;
  const auto blocked = [&] {
    context.met_block = true;
    if (status_text != nullptr) *status_text = Text();
    if (count_text != nullptr) *count_text = Text();
    return Text();
  };
  if (guard != nullptr && !RequestMayGo(context, *guard)) return blocked();
  ExchangeAnswer answer;
  const std::string body = FetchWithTimeout(
      context.pump, context.clock,
      {.url = url, .verb = Ascii("GET"), .extra_headers = Ascii("User-Agent: Java/1.6.0_22\r\n")},
      0, nullptr, &answer);
  if (guard != nullptr) {
    if (IsBlockAnswer(answer.status)) {
      guard->pause.Block(context.clock.SteadyNow(),
                         RetryAfterWait(answer.retry_after, std::chrono::system_clock::now()),
                         guard->interval);
      return blocked();
    }
    if (IsGoodAnswer(answer.status)) guard->pause.Good();
  }
  const ResultPageContent content = ReadResultPage(Utf8ToAnsi(body));

  if (status_text != nullptr) *status_text = "搜索到 "_gbk + content.count + "个航班"_gbk;
  if (count_text != nullptr) *count_text = content.count;

  for (const FlightRow& flight : content.rows) {
    if (context.latest_flights.RowCount() >= kMaxRowsPerSearch) break;
    AppendFlightRow(context.latest_flights, flight);
    context.pump.ProcessPendingEvents();
  }
  return content.page_count;
}

int LastResultPage(const Text& page_count_text) {
  const double pages = TextToNumber(page_count_text);
  // Compared as a real number first: a huge or odd count must not overflow the conversion.
  return std::isfinite(pages) && pages >= 2
             ? static_cast<int>(std::min(std::trunc(pages), static_cast<double>(kMaxResultPages)))
             : 1;
}

void FetchRemainingPages(SearchContext& context, const Text& page_count_text,
                         const Text& departure_city, const Text& arrival_city, const Text& date) {
  const int last_page = LastResultPage(page_count_text);
  for (int page = 2; page <= last_page; ++page) {
    if (context.latest_flights.RowCount() >= kMaxRowsPerSearch) return;
    if (context.met_block) return;
    context.status_label.SetText("状态:正在读取第"_gbk + IntegerText(page) + "页..."_gbk);
    context.pump.ProcessPendingEvents();
    ParseResultPage(context, LaterPageUrl(last_page, departure_city, arrival_city, date, page),
                    kGivenUrlMode, departure_city, arrival_city, date);
  }
}

}  // namespace vellora
