#pragma once

// What the side panel reads and how it reads it: the publisher's notice and friend-link files
// on the home server and the counter service's page, their addresses, and what each shows.
// Every body is taken as GBK unchanged.

#include <array>
#include <cstddef>
#include <vector>

#include "platform/text.h"
#include "side/side_state.h"

namespace vellora {

struct FriendLink {
  Text caption;
  Text url;
  friend bool operator==(const FriendLink&, const FriendLink&) = default;
};

using FriendLinkSet = std::array<FriendLink, kFriendLinkCount>;

// "http://" and the home server's host, then "/qunar/note.txt", "/qunar/link.txt" or "/".
Text NoticeFileUrl();
Text FriendLinkFileUrl();
Text HomePageUrl();
// The counter page, keys in the order id, sx, ys.
Text CounterPageUrl();

// What shows when a file lacks its marker: the standing notice, and "待预定n..." captions that
// all open the home page.
const Text& FallbackNotice();
FriendLinkSet FallbackFriendLinks();

// The notice of a notice file: the text between its first and second "*". A file with the
// marker but no "*" shows the fallback notice, as a file without the marker does.
Text NoticeOfFile(const Text& body);

// The links of a link file: lines 3 to 6 (CR LF lines) as "caption,url". A link whose line is
// missing or has no second piece keeps its fallback, while the other links show.
FriendLinkSet FriendLinksOfFile(const Text& body);

// Up to `most` matches of "访问：(.*?)&#" in order, without overlap; "." is any character but a
// line feed, and a match starts on a character boundary only.
std::vector<Text> CounterMatches(const Text& page, std::size_t most);

// "(first/second)" from a page with exactly two matches, "(E/E)" from any other.
Text UsageCountOfPage(const Text& page);

// Only web addresses open: the link file comes from the network, and any other scheme could
// open something local or start a handler.
bool OpensInBrowser(const Text& url);

// A side file's body as text, cut at its first zero byte; empty when the read failed or the
// body is larger than any side file has a reason to be.
Text ReadSideFile(const Text& url);

}  // namespace vellora
