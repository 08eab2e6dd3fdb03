/*
 * Holds the cookie store checks that the fuzz targets share, and the addresses they set cookies
 * from. CheckCookieStore reads the store's cookies once and checks each one against the caps, the
 * identity rule, the host rule and the Netscape-line round trip, using the helpers above it. It
 * then opens a second store on the same file and compares the cookies that will still live past
 * the next minute.
 */
#include "cookie_checks.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "fuzz_check.h"
#include "platform/url.h"

namespace vellora::fuzz {
namespace {

// Identity ignores the value, so two cookies that differ only in value count as the same cookie.
bool SameCookie(const Cookie& a, const Cookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

bool MayHold(const std::string& host, const Cookie& cookie) {
  if (cookie.domain == host) return true;
  return host.ends_with("." + cookie.domain) && cookie.domain.find('.') != std::string::npos;
}

std::vector<Cookie> LastingCookies(const std::vector<Cookie>& cookies) {
  // Cookies expiring within the next minute are dropped, so the comparison does not hinge on which
  // ones expire between the write and the reread.
  const std::time_t soon = std::time(nullptr) + 60;
  std::vector<Cookie> lasting;
  for (const Cookie& cookie : cookies) {
    if (cookie.expires > soon) lasting.push_back(cookie);
  }
  return lasting;
}

}  // namespace

const std::vector<std::string>& CookieUrls() {
  static const std::vector<std::string> urls = {"http://127.0.0.1:8080/search.action?x=1",
                                                "http://m.example.com/a/b/c.html",
                                                "https://www.example.com.cn/",
                                                "http://localhost/",
                                                "http://a.b.example.org:81/x/y",
                                                "HTTP://Upper.Example.COM/Path/"};
  return urls;
}

void CheckCookieStore(const CookieStore& store, const std::vector<std::string>& urls) {
  std::vector<std::string> hosts;
  // Each URL must parse, since value() is taken without a check.
  for (const std::string& url : urls) hosts.push_back(ParseUrl(url).value().host);

  const std::vector<Cookie> cookies = store.Cookies();
  FUZZ_CHECK(cookies.size() <= CookieStore::kMaxCookies);
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    const Cookie& cookie = cookies[i];
    const auto same_domain = std::count_if(
        cookies.begin(), cookies.end(), [&](const Cookie& c) { return c.domain == cookie.domain; });
    FUZZ_CHECK(static_cast<std::size_t>(same_domain) <= CookieStore::kMaxCookiesPerDomain);
    for (std::size_t j = i + 1; j < cookies.size(); ++j) {
      FUZZ_CHECK(!SameCookie(cookie, cookies[j]));
    }
    FUZZ_CHECK(std::any_of(hosts.begin(), hosts.end(),
                           [&](const std::string& host) { return MayHold(host, cookie); }));
    FUZZ_CHECK(cookie.name.size() + cookie.value.size() <= CookieStore::kMaxCookieBytes);
    FUZZ_CHECK(ParseNetscapeLine(NetscapeLine(cookie)) == cookie);
  }

  const CookieStore reread(store.File());
  // Vector equality compares in order, so the reread store must list the lasting cookies in the
  // same order.
  FUZZ_CHECK(LastingCookies(reread.Cookies()) == LastingCookies(cookies));
}

}  // namespace vellora::fuzz
