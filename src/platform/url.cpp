#include "platform/url.h"

#include <algorithm>

#include "platform/ascii.h"

namespace vellora {
namespace {

constexpr std::size_t kMaxHostBytes = 253;

bool IsLabelByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

int DefaultPort(UrlScheme scheme) { return scheme == UrlScheme::kHttps ? 443 : 80; }

std::string_view SchemeName(UrlScheme scheme) {
  return scheme == UrlScheme::kHttps ? "https" : "http";
}

std::string Url::Authority() const {
  return port == DefaultPort(scheme) ? host : host + ":" + std::to_string(port);
}

std::string Url::Origin() const { return std::string(SchemeName(scheme)) + "://" + Authority(); }

bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostBytes) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view label = host.substr(start, dot - start);
    if (label.empty() || label.front() == '-') return false;
    for (const char c : label) {
      if (!IsLabelByte(c)) return false;
    }
    if (dot == host.size()) return true;
    start = dot + 1;
  }
}

std::optional<Url> ParseUrl(std::string_view text) {
  if (HasControlByte(text)) return std::nullopt;
  Url url;
  const std::size_t separator = text.find("://");
  if (separator != std::string_view::npos && separator < text.find_first_of("/?#")) {
    const std::string_view name = text.substr(0, separator);
    if (EqualsNoCase(name, "https")) {
      url.scheme = UrlScheme::kHttps;
    } else if (!EqualsNoCase(name, "http")) {
      return std::nullopt;
    }
    text.remove_prefix(separator + 3);
  }
  const std::size_t authority_end = std::min(text.find_first_of("/?#"), text.size());
  const std::string_view authority = text.substr(0, authority_end);
  const std::size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (!IsHostName(host)) return std::nullopt;
  url.host = LowerAscii(host);
  url.port = DefaultPort(url.scheme);
  if (colon != std::string_view::npos) {
    const std::optional<int> port = ParseDecimal(authority.substr(colon + 1), 65535);
    if (!port || *port == 0) return std::nullopt;
    url.port = *port;
  }
  std::string_view rest = text.substr(authority_end);
  rest = rest.substr(0, rest.find('#'));
  const std::size_t question = std::min(rest.find('?'), rest.size());
  if (question > 0) url.path = std::string(rest.substr(0, question));
  url.query = std::string(rest.substr(question));
  return url;
}

}  // namespace vellora
