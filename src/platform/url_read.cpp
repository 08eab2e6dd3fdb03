#include "platform/url_read.h"

#include "platform/internet.h"
#include "platform/url.h"

namespace vellora {

std::string ReadUrl(const Text& url, const UrlReadLimits& limits) {
  const std::optional<Url> target = ParseUrl(url.Bytes());
  if (!target) return {};
  const InternetSession session{Text(), Text()};
  const InternetConnection connection(session, Text::FromGbk(target->host), target->port, Text(),
                                      Text(), target->scheme);
  InternetRequest request(connection, Text::FromGbk("GET"), Text::FromGbk(target->Target()),
                          HttpVersion::k1_0);
  request.SetStallLimit(limits.stall);
  request.SetTimeLimit(limits.total);
  if (!request.Send(Text::FromGbk("Accept: */*\r\n"), {})) return {};
  std::string body;
  char block[16 * 1024];
  for (;;) {
    const std::optional<std::size_t> count = request.Read(block, sizeof block);
    if (!count) return {};
    if (*count == 0) return body;
    if (body.size() + *count > limits.max_body_bytes) return {};
    body.append(block, *count);
  }
}

}  // namespace vellora
