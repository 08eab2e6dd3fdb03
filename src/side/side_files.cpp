#include "side/side_files.h"

#include <algorithm>
#include <string>

#include "platform/ascii.h"
#include "platform/hosts.h"
#include "platform/url.h"
#include "platform/url_read.h"

namespace vellora {
namespace {

Text HomeUrl(const char* path) {
  return Text::FromGbk("http://") + HomeHost() + Text::FromGbk(path);
}

}  // namespace

Text NoticeFileUrl() { return HomeUrl("/qunar/note.txt"); }
Text FriendLinkFileUrl() { return HomeUrl("/qunar/link.txt"); }
Text HomePageUrl() { return HomeUrl("/"); }

Text CounterPageUrl() {
  return Text::FromGbk("http://") + CounterHost() + Text::FromGbk("/count2/count.asp?id=") +
         Text::FromGbk(kCounterAccountId) + Text::FromGbk("&sx=2&ys=10");
}

const Text& FallbackNotice() {
  return "去哪儿网上显示的机票价格是不包含各种税费的，具体的价格以您选择的网站为准。"
         "去哪儿网帮您即时搜索几百家网站的机票报价。"_gbk;
}

FriendLinkSet FallbackFriendLinks() {
  const Text home = HomePageUrl();
  return {{{"待预定1..."_gbk, home},
           {"待预定2..."_gbk, home},
           {"待预定3..."_gbk, home},
           {"待预定4..."_gbk, home}}};
}

Text NoticeOfFile(const Text& body) {
  if (FindText(body, "读取公告OK"_gbk) == -1) return FallbackNotice();
  const std::vector<Text> pieces = SplitText(body, Text::FromGbk("*"));
  if (pieces.size() < 2) return FallbackNotice();
  return pieces[1];
}

FriendLinkSet FriendLinksOfFile(const Text& body) {
  FriendLinkSet links = FallbackFriendLinks();
  if (FindText(body, "读取友情链接OK"_gbk) == -1) return links;
  const std::vector<Text> lines = SplitText(body, Text::FromGbk("\r\n"));
  for (std::size_t n = 0; n < links.size() && n + 2 < lines.size(); ++n) {
    const std::vector<Text> pieces = SplitText(lines[n + 2], Text::FromGbk(","));
    if (pieces.size() >= 2) links[n] = {pieces[0], pieces[1]};
  }
  return links;
}

std::vector<Text> CounterMatches(const Text& page, std::size_t most) {
  const Text& lead = "访问："_gbk;
  const Text end = Text::FromGbk("&#");
  std::vector<Text> matches;
  // "." stops at a line feed, so no match spans lines: each line is searched on its own.
  for (const Text& line : SplitText(page, Text::FromGbk("\n"))) {
    std::int64_t from = 1;
    while (matches.size() < most) {
      const std::int64_t start = FindText(line, lead, from);
      if (start == -1) break;
      const std::int64_t stop = FindText(line, end, start + static_cast<std::int64_t>(lead.Size()));
      if (stop == -1) break;
      from = stop + static_cast<std::int64_t>(end.Size());
      matches.push_back(MidBytes(line, start, from - start));
    }
    if (matches.size() >= most) break;
  }
  return matches;
}

Text UsageCountOfPage(const Text& page) {
  // A third match is enough to know that the page does not fit.
  const std::vector<Text> matches = CounterMatches(page, 3);
  Text first = Text::FromGbk("E");
  Text second = Text::FromGbk("E");
  if (matches.size() == 2) {
    const Text& colon = "："_gbk;
    first = TextBetween(matches[0], colon, Text::FromGbk("&"));
    second = TextBetween(matches[1], colon, Text::FromGbk("&"));
  }
  return Text::FromGbk("(") + first + Text::FromGbk("/") + second + Text::FromGbk(")");
}

bool OpensInBrowser(const Text& url) {
  // The scheme must be written out: ParseUrl reads a bare host as http, and a link file that
  // names no scheme names no web address.
  const std::string& bytes = url.Bytes();
  return (StartsWithNoCase(bytes, "http://") || StartsWithNoCase(bytes, "https://")) &&
         ParseUrl(bytes).has_value();
}

Text ReadSideFile(const Text& url) {
  // The real files are a few hundred bytes; a server may not fill a label with megabytes.
  constexpr UrlReadLimits kLimits{64 * 1024, std::chrono::seconds(60)};
  std::string body = ReadUrl(url, kLimits);
  body.resize(std::min(body.size(), body.find('\0')));
  return Text::FromGbk(std::move(body));
}

}  // namespace vellora
