#pragma once

// The one reader of URLs and host names. Every module that takes a URL or a host apart goes
// through here, so a URL means the same to the exchange, the cookie store and the URL reader.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

enum class UrlScheme { kHttp, kHttps };

// 80 for http, 443 for https.
int DefaultPort(UrlScheme scheme);
std::string_view SchemeName(UrlScheme scheme);

struct Url {
  UrlScheme scheme = UrlScheme::kHttp;
  std::string host;        // a host name or IPv4 address, lower-cased
  int port = 80;           // the scheme's default when the URL names none
  std::string path = "/";  // starts with "/"; no query
  std::string query;       // empty, or "?" and the query

  // Path and query, as the request line carries them.
  std::string Target() const { return path + query; }
  // The host, with ":port" when the port is not the scheme's default.
  std::string Authority() const;
  // "scheme://authority".
  std::string Origin() const;
  friend bool operator==(const Url&, const Url&) = default;
};

// "scheme://host[:port][/path][?query][#fragment]", the scheme "http" or "https" in any case;
// without "scheme://" the URL starts with its host and means http. The fragment is dropped.
// Nothing for another scheme, a host that IsHostName refuses, a port that is empty or outside
// 1 to 65535, or a control byte anywhere: such a text must not reach a request.
std::optional<Url> ParseUrl(std::string_view text);

// Dot-separated labels of ASCII letters, digits, '-' and '_', none empty or starting with '-',
// 253 bytes at most; IPv4 addresses are such names too.
bool IsHostName(std::string_view host);

// Alert channel addresses (Apprise URLs of any scheme) carry passwords and tokens in many
// places: in the user part, as the host (a bot token), in the path (a webhook token) or in the
// query. What may be shown of one: the scheme, a user name followed by a password, a host name
// with a dot (or "localhost") and its numeric port, and query keys; everything else becomes
// "***". "mailto://ann:pw@mail.example.com?to=x" shows as
// "mailto://ann:***@mail.example.com?to=***".
std::string MaskedAddress(std::string_view address);

// The scheme of a channel address ("ntfy" of "ntfy://host/topic"): the bytes before its first
// "://" when they are 1 to 16 letters, digits, '+', '-' or '.'; nothing otherwise.
std::optional<std::string_view> AddressScheme(std::string_view address);

// `address` (UTF-8) with each character that `needs_encoding` picks (it is given one UTF-8
// sequence, never ASCII) written as %XX of its bytes, where an address may carry it so: the user
// part (user and password), the path and the query. Nothing when such a character stands in the
// scheme, the host, the port or after '#'.
std::optional<std::string> PercentEncodedAddress(
    std::string_view address, const std::function<bool(std::string_view)>& needs_encoding);

// `text` (a program's error output, say) with every URL in it masked, and every secret of
// `addresses` that it still holds, as written or percent-decoded, replaced by "***".
std::string MaskAddressesIn(std::string_view text, const std::vector<std::string>& addresses);

}  // namespace vellora
