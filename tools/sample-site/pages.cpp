/*
 * Builds the sample site's pages and text files as strings: paged search results and a damaged
 * variant of them, booking, index, link, expired and block pages, and note, link and counter files
 * passed through GbkFromUtf8. Alongside sit the helpers they share: a strict UTF-8 sequence check,
 * site mode names, HTTP dates, percent and HTML escaping and numeric character references. A
 * result page shows per_page flights of the requested page and a paging line whose links repeat
 * the route, date and paging fields. No function keeps state; each output comes from its arguments
 * only.
 */
#include "pages.h"

#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"

namespace vellora::sample_site {

namespace {

// The shared start of the full pages, left open so each page adds its own title and closes the
// head.
constexpr std::string_view kHead =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width\">";

// True only when the whole string splits into well-formed sequences; an empty string counts as
// UTF-8.
bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Turns "20300120" into "2030-01-20"; a date of any other length comes back as given.
std::string DashedDate(std::string_view compact) {
  if (compact.size() != 8) return std::string(compact);
  return std::string(compact.substr(0, 4)) + "-" + std::string(compact.substr(4, 2)) + "-" +
         std::string(compact.substr(6, 2));
}

// Written into href attributes, so the separators are already &amp;; the result page passes "0"
// for its by-time link and "1" for searching again.
std::string FirstPageUrl(const SearchRequest& r, std::string_view sort) {
  return "/search.action?begin=" + PercentEncode(r.begin) + "&amp;end=" + PercentEncode(r.end) +
         "&amp;date=" + r.date + "&amp;time=0&amp;sort=" + std::string(sort) +
         "&amp;v=1&amp;f=index&amp;bd_source=";
}

// page is the target page; total and per_page repeat the current paging, so every link carries the
// full page state.
std::string LaterPageUrl(const SearchRequest& r, int page, int total, int per_page) {
  return "/search.action?f=index&amp;v=1&amp;time=0&amp;sort=1&amp;bd_source=&amp;date=" + r.date +
         "&amp;end=" + PercentEncode(r.end) + "&amp;begin=" + PercentEncode(r.begin) +
         "&amp;page.pageSize=" + std::to_string(per_page) +
         "&amp;page.groupSize=0&amp;page.currPageNo=" + std::to_string(page) +
         "&amp;page.totalPageCount=" + std::to_string(total);
}

}  // namespace

// Returns the length of the well-formed sequence starting at i, which must be below s.size(), or
// 0: lead bytes 80 to C1 and F5 up are refused, as are truncated sequences and continuation bytes
// outside 80 to BF. E.g. E4 B8 AD gives 3; C0 80 gives 0.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  std::size_t n = b < 0x80                 ? 1
                  : b >= 0xC2 && b <= 0xDF ? 2
                  : b >= 0xE0 && b <= 0xEF ? 3
                  : b >= 0xF0 && b <= 0xF4 ? 4
                                           : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  // After E0 the next byte must be A0 or above (no overlong form); after ED it must be below A0
  // (no surrogates).
  if (n == 3 && ((b == 0xE0 && byte(i + 1) < 0xA0) || (b == 0xED && byte(i + 1) >= 0xA0))) return 0;
  // After F0 the next byte must be 90 or above (no overlong form); after F4 it must be below 90
  // (nothing above U+10FFFF).
  if (n == 4 && ((b == 0xF0 && byte(i + 1) < 0x90) || (b == 0xF4 && byte(i + 1) >= 0x90))) return 0;
  return n;
}

// Matches against SiteModeName, so parsing and naming share one spelling per mode; an unknown name
// gives nullopt.
std::optional<SiteMode> ParseSiteMode(std::string_view name) {
  for (SiteMode mode : {SiteMode::kNormal, SiteMode::kSlow, SiteMode::kFailing, SiteMode::kEmpty,
                        SiteMode::kMalformed, SiteMode::kManyPages, SiteMode::kLimited,
                        SiteMode::kLimitedDate, SiteMode::kBusy, SiteMode::kForbidden}) {
    if (SiteModeName(mode) == name) return mode;
  }
  return std::nullopt;
}

bool IsBlockingMode(SiteMode mode) {
  return mode == SiteMode::kLimited || mode == SiteMode::kLimitedDate || mode == SiteMode::kBusy ||
         mode == SiteMode::kForbidden;
}

std::string_view SiteModeName(SiteMode mode) {
  switch (mode) {
    case SiteMode::kNormal:
      return "normal";
    case SiteMode::kSlow:
      return "slow";
    case SiteMode::kFailing:
      return "failing";
    case SiteMode::kEmpty:
      return "empty";
    case SiteMode::kMalformed:
      return "malformed";
    case SiteMode::kManyPages:
      return "many";
    case SiteMode::kLimited:
      return "limited";
    case SiteMode::kLimitedDate:
      return "limited-date";
    case SiteMode::kBusy:
      return "busy";
    case SiteMode::kForbidden:
      return "forbidden";
  }
  // Reached only for a value outside the named cases.
  return "normal";
}

// Builds an RFC 1123 date in GMT. The weekday comes from the day count since the epoch, whose day
// 0 was a Thursday, hence the table's order; ((days % 7) + 7) % 7 keeps days before 1970 in 0..6,
// e.g. day -1 gives 6, "Wed".
std::string HttpDate(std::chrono::system_clock::time_point at) {
  static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto day_point = std::chrono::floor<std::chrono::days>(at);
  const std::chrono::year_month_day date(day_point);
  // The time of day is what remains after the day, floored to whole seconds.
  const std::chrono::hh_mm_ss time(std::chrono::floor<std::chrono::seconds>(at - day_point));
  const auto days = day_point.time_since_epoch().count();
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                kDays[((days % 7) + 7) % 7], static_cast<unsigned>(date.day()),
                kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::string RenderBlockPage() {
  return std::string(
      "<html><head><title>访问受限</title></head><body><p>您的访问过于频繁,请输入验证码后继续。"
      "</p><form action=\"/captcha\"><input name=\"code\"></form></body></html>");
}

// Ceiling division, with per_page raised to at least 1 and a negative count taken as 0: 11 flights
// at 5 a page give (11 + 4) / 5 = 3 pages, and 0 flights give 0.
int PageCount(int flight_count, int per_page) {
  per_page = std::max(1, per_page);
  return (std::max(0, flight_count) + per_page - 1) / per_page;
}

std::string RenderResultPage(const SearchRequest& request, const std::vector<Flight>& flights,
                             const RouteSettings& settings) {
  const int per_page = std::max(1, settings.per_page);
  const int total = PageCount(static_cast<int>(flights.size()), per_page);
  // A page number below 1 is served as page 1.
  const int page = std::max(1, request.page);
  const std::string begin = HtmlEscape(request.begin);
  const std::string end = HtmlEscape(request.end);

  std::string html;
  html.reserve(2048 + 400 * static_cast<std::size_t>(per_page));
  html += kHead;
  html += "<title>" + begin + "到" + end + "机票 - 去哪儿</title></head>\n<body>\n";
  html += "<div class=\"top\"><a href=\"/\">去哪儿网</a> 机票搜索</div>\n";
  html += "<div>" + begin + " → " + end + " " + DashedDate(request.date) + "</div>\n";
  html += "<div>搜索到 " + std::to_string(flights.size()) + " 个航班</div>\n";

  // Index of the page's first flight: page 3 at 5 a page starts at flight 10.
  const std::size_t first = static_cast<std::size_t>(page - 1) * per_page;
  // Past the last flight, or with no flights at all, the page holds only a message and a
  // new-search link, with no list and no paging line.
  if (first >= flights.size()) {
    html +=
        std::string(flights.empty() ? "<div>没有找到符合条件的航班。" : "<div>没有更多航班了。") +
        "<a href=\"" + FirstPageUrl(request, "1") + "\">重新搜索</a></div>\n</body></html>\n";
    return html;
  }

  html +=
      "<div>当前按价格排序 | <a href=\"" + FirstPageUrl(request, "0") + "\">按时间排序</a><br/>\n";
  const std::size_t last = std::min(flights.size(), first + per_page);
  for (std::size_t i = first; i < last; ++i) {
    const Flight& f = flights[i];
    // Entries are numbered from 1 on each page, and the airline name goes out as numeric character
    // references rather than raw UTF-8.
    html += std::to_string(i - first + 1) + "." + CharRefs(f.airline) + f.number + "<br/>\n";
    html += "起飞:" + ClockText(f.departure_minute) + "&nbsp;" + f.departure_airport + "<br/>\n";
    html += "到达:" + ClockText(f.arrival_minute) + "&nbsp;" + f.arrival_airport + "<br/>\n";
    html += "最低价:￥" + std::to_string(f.price) + "(" + DiscountText(f.price, f.full_fare) +
            ")<br/>\n";
    html += "<a href=\"/booking.action?flight=" + f.number + "&amp;date=" + request.date +
            "\">报价(查看) </a><br/>\n";
  }

  // The paging line: on the first page "[首页][上页]" are plain text, as the parser expects.
  const std::string total_text =
      page == 1 && settings.total_text ? HtmlEscape(*settings.total_text) : std::to_string(total);
  // settings.total_text replaces the page count only on page 1, e.g. a total of "abc" shows
  // "1/abc", while the links keep the real count.
  if (page == 1) {
    html += "[首页][上页] 1/" + total_text;
  } else {
    html += "<a href=\"" + LaterPageUrl(request, 1, total, per_page) + "\">[首页]</a><a href=\"" +
            LaterPageUrl(request, page - 1, total, per_page) + "\">[上页]</a> " +
            std::to_string(page) + "/" + total_text;
  }
  // A page before the last gets next and last links pointing at page + 1 and at total.
  if (page < total) {
    html += " <a href=\"" + LaterPageUrl(request, page + 1, total, per_page) +
            "\">[下页]</a> <a href=\"" + LaterPageUrl(request, total, total, per_page) +
            "\">[尾页]</a><br/>\n";
  } else if (settings.total_text && page == 1) {
    // A page-count text of our own making still needs its " <a href=" so it can be cut out.
    html += " <a href=\"" + LaterPageUrl(request, 2, total, per_page) + "\">[下页]</a><br/>\n";
  } else {
    // On the last page the next and last markers are plain text, as first and previous are on page
    // 1.
    html += " [下页][尾页]<br/>\n";
  }
  html += "<a href=\"/\">返回首页</a></div>\n</body></html>\n";
  return html;
}

// Cuts the page halfway between the start of the flight list and the home link, or at half its
// length when either is missing, then puts a 0xFF byte before the flight-count text, or halfway
// through what is kept. 0xFF starts no UTF-8 sequence, so IsUtf8 fails on the result and AsUtf8
// hands it to Utf8FromGbk.
std::string MalformPage(const std::string& page) {
  const std::size_t list = page.find("当前按价格排序");
  const std::size_t home = page.find("返回首页");
  std::size_t cut = page.size() / 2;
  if (list != std::string::npos && home != std::string::npos && home > list) {
    cut = list + (home - list) / 2;
  }
  const std::string kept = page.substr(0, cut);
  std::size_t stray = kept.find("个航班");
  if (stray == std::string::npos) stray = kept.size() / 2;
  return kept.substr(0, stray) + '\xFF' + kept.substr(stray);
}

std::string RenderExpiredPage() {
  return std::string(kHead) +
         "<title>会话已过期 - 去哪儿</title></head>\n<body>\n"
         "<div>您的搜索已过期，请重新搜索。</div>\n<a href=\"/\">返回首页</a>\n</body></html>\n";
}

// Lists every given flight in one table, without paging; an empty list gives a notice instead of
// the table.
std::string RenderBookingPage(std::string_view departure, std::string_view arrival,
                              std::string_view date, const std::vector<Flight>& flights) {
  std::string html = std::string(kHead);
  html += "<title>" + HtmlEscape(departure) + "-" + HtmlEscape(arrival) +
          " 单程机票 - 去哪儿</title></head>\n<body>\n<h1>单程机票预订</h1>\n";
  html += "<p>出发城市：<b id=\"departure\">" + HtmlEscape(departure) +
          "</b> 到达城市：<b id=\"arrival\">" + HtmlEscape(arrival) +
          "</b> 出发日期：<b id=\"date\">" + HtmlEscape(date) + "</b></p>\n";
  if (flights.empty()) {
    html += "<p>没有找到该航线的航班。</p>\n";
  } else {
    html += "<table border=\"1\"><tr><th>航班</th><th>起飞</th><th>到达</th><th>价格</th></tr>\n";
    for (const Flight& f : flights) {
      html += "<tr><td>" + f.airline + f.number + "</td><td>" + ClockText(f.departure_minute) +
              " " + f.departure_airport + "</td><td>" + ClockText(f.arrival_minute) + " " +
              f.arrival_airport + "</td><td>￥" + std::to_string(f.price) + "</td></tr>\n";
    }
    html += "</table>\n";
  }
  html += "<p>这是 Vellora 的本机示例站点，不能真正订票。</p>\n</body></html>\n";
  return html;
}

// host is escaped and shown as the site's own address; the list documents the /_sample control
// paths and their query fields.
std::string RenderIndexPage(std::string_view host) {
  const std::string h = HtmlEscape(host);
  return std::string(kHead) +
         "<title>Vellora 示例站点</title></head>\n<body>\n<h1>Vellora 示例站点</h1>\n"
         "<p>A loopback stand-in for the travel site, the publisher's home server and the hit "
         "counter.</p>\n<ul>\n"
         "<li><a href=\"/search.action?begin=%E5%8C%97%E4%BA%AC&amp;end=%E4%B8%8A%E6%B5%B7&amp;"
         "date=20300120&amp;time=0&amp;sort=1&amp;v=1&amp;f=index&amp;bd_source=\">"
         "/search.action</a> (北京 → 上海)</li>\n"
         "<li><a href=\"/qunar/note.txt\">/qunar/note.txt</a>, "
         "<a href=\"/qunar/link.txt\">/qunar/link.txt</a> (GBK)</li>\n"
         "<li><a href=\"/count2/count.asp?id=1&amp;sx=2&amp;ys=10\">/count2/count.asp</a></li>\n"
         "<li>/_sample/route?begin=&amp;end=[&amp;date=]&amp;mode=normal|slow|failing|empty|"
         "malformed|many[&amp;flights=N][&amp;per_page=N][&amp;fail_page=N][&amp;total=TEXT]"
         "</li>\n<li>/_sample/side?file=note|link|counter[&amp;mode=normal|slow|failing|empty]"
         "[&amp;status=N][&amp;body=UTF-8 TEXT][&amp;gbk=BYTES]</li>\n"
         "<li>/_sample/reset</li>\n</ul>\n<p>http://" +
         h + "/</p>\n</body></html>\n";
}

std::string RenderLinkPage(int number) {
  return std::string(kHead) + "<title>友情链接" + std::to_string(number) +
         "</title></head>\n<body>\n<h1>友情链接 " + std::to_string(number) +
         "</h1>\n<p>示例站点上的友情链接页面。</p>\n</body></html>\n";
}

// Passed through GbkFromUtf8, with clock_text placed inside the notice text.
std::string NoteFile(std::string_view clock_text) {
  return GbkFromUtf8(
      "读取公告OK*欢迎使用 Vellora 机票监控！这是本机示例站点的公告，"
      "票价会随时间缓慢变动。公告更新于 " +
      std::string(clock_text) + "。*");
}

// Passed through GbkFromUtf8, with CRLF line ends: a status line, a format line, then four
// title,address lines whose addresses all start with root.
std::string LinkFile(std::string_view host) {
  const std::string root = "http://" + std::string(host);
  return GbkFromUtf8(
      "读取友情链接OK\r\n"
      "第三行起：标题,地址\r\n"
      "示例站点首页," +
      root + "/\r\n航班时刻表," + root + "/link/2\r\n天气预报," + root + "/link/3\r\n旅游攻略," +
      root + "/link/4\r\n");
}

// A script line, passed through GbkFromUtf8, that writes both counts separated by &#160;
// references.
std::string CounterPage(long today, long total) {
  return GbkFromUtf8("document.write(\"今日访问：" + std::to_string(today) +
                     "&#160;&#160;总访问：" + std::to_string(total) + "&#160;\");\r\n");
}

// Keeps the RFC 3986 unreserved bytes and writes every other byte as %XX in upper-case hex, so
// each byte of a multi-byte character gets its own escape; a space becomes %20, and the reserve
// covers the worst case of three bytes each.
std::string PercentEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Escapes &, <, > and double quotes; every other byte, UTF-8 included, passes through unchanged.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Writes each well-formed character, ASCII included, as a decimal &#N; reference and drops bytes
// that start no valid sequence: "A" becomes "&#65;", and a lone 0xFF vanishes.
std::string CharRefs(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = Utf8SequenceLength(utf8, i);
    if (n == 0) {
      ++i;
      continue;
    }
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(utf8[i + k]); };
    // Rebuilds the code point from the lead byte's payload bits and six bits from each
    // continuation byte.
    char32_t cp = n == 1   ? b(0)
                  : n == 2 ? ((b(0) & 0x1F) << 6) | (b(1) & 0x3F)
                  : n == 3 ? ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)
                           : ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                                 (b(3) & 0x3F);
    out += "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";";
    i += n;
  }
  return out;
}

// Valid UTF-8 comes back unchanged; anything else goes through Utf8FromGbk.
std::string AsUtf8(std::string_view bytes) {
  return IsUtf8(bytes) ? std::string(bytes) : Utf8FromGbk(bytes);
}

}  // namespace vellora::sample_site
