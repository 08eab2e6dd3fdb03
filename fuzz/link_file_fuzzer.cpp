// The publisher's friend-link file, as the side panel reads it: each of the four links is its
// fallback or a caption and an address cut from one line of the file, without a line break or
// a comma; and an address the browser is handed is http or https with no control byte in it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/ascii.h"
#include "side/side_files.h"
#include "side_file_text.h"

namespace vellora {
namespace {

// A piece of a line of the file: bytes of the file that hold neither a line break nor a comma.
bool IsPieceOf(const Text& body, const Text& piece) {
  return body.Bytes().find(piece.Bytes()) != std::string::npos &&
         FindText(piece, Text::FromGbk("\r\n")) == -1 && FindText(piece, Text::FromGbk(",")) == -1;
}

bool IsWebAddress(const Text& url) {
  const std::string lower = LowerAscii(url.Bytes());
  const std::size_t after_scheme = lower.starts_with("http://")    ? 7
                                   : lower.starts_with("https://") ? 8
                                                                   : 0;
  return after_scheme != 0 && lower.size() > after_scheme && !HasControlByte(lower);
}

}  // namespace
}  // namespace vellora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  const Text body = fuzz::SideFileText(data, size);
  const FriendLinkSet links = FriendLinksOfFile(body);
  const FriendLinkSet fallback = FallbackFriendLinks();
  const bool marked = FindText(body, "读取友情链接OK"_gbk) != -1;
  for (std::size_t n = 0; n < links.size(); ++n) {
    if (links[n] == fallback[n]) continue;
    FUZZ_CHECK(marked);
    FUZZ_CHECK(IsPieceOf(body, links[n].caption));
    FUZZ_CHECK(IsPieceOf(body, links[n].url));
    if (OpensInBrowser(links[n].url)) FUZZ_CHECK(IsWebAddress(links[n].url));
  }
  if (OpensInBrowser(body)) FUZZ_CHECK(IsWebAddress(body));
  return 0;
}
