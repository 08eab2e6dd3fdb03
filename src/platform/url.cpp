#include "platform/url.h"

#include <algorithm>
#include <cctype>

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

namespace {

constexpr std::string_view kMask = "***";

bool IsSchemeByte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

bool IsQueryKey(std::string_view key) {
  return !key.empty() && key.size() <= 32 && std::all_of(key.begin(), key.end(), IsLabelByte);
}

// A channel address taken apart as far as masking needs: the pieces that may be shown and the
// ones that may not.
struct AddressParts {
  std::string masked;
  std::vector<std::string> secrets;
};

void Hide(AddressParts& parts, std::string_view secret) {
  parts.masked += kMask;
  if (!secret.empty()) parts.secrets.emplace_back(secret);
}

void SplitAuthority(AddressParts& parts, std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view user_info = authority.substr(0, at);
    const std::size_t colon = user_info.find(':');
    if (colon != std::string_view::npos && colon > 0 && IsQueryKey(user_info.substr(0, colon))) {
      parts.masked += user_info.substr(0, colon);
      parts.masked += ':';
      Hide(parts, user_info.substr(colon + 1));
    } else {
      // A bare user part is where many services put a key.
      Hide(parts, user_info);
    }
    parts.masked += '@';
    authority.remove_prefix(at + 1);
  }
  const std::size_t colon = authority.rfind(':');
  const std::string_view host = authority.substr(0, colon);
  const bool shown_host = IsHostName(host) && (host.find('.') != std::string_view::npos ||
                                               EqualsNoCase(host, "localhost"));
  const bool numeric_port =
      colon == std::string_view::npos || ParseDecimal(authority.substr(colon + 1), 65535);
  if (shown_host && numeric_port) {
    parts.masked += authority;
  } else if (!authority.empty()) {
    Hide(parts, authority);
    if (colon != std::string_view::npos) {
      parts.secrets.emplace_back(host);
      parts.secrets.emplace_back(authority.substr(colon + 1));
    }
  }
}

void SplitPath(AddressParts& parts, std::string_view path) {
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) Hide(parts, path.substr(start, slash - start));
    if (slash < path.size()) parts.masked += '/';
    start = slash + 1;
  }
}

void SplitQuery(AddressParts& parts, std::string_view query) {
  std::size_t start = 0;
  while (start < query.size()) {
    const std::size_t amp = std::min(query.find('&', start), query.size());
    const std::string_view item = query.substr(start, amp - start);
    const std::size_t equals = item.find('=');
    if (equals != std::string_view::npos && IsQueryKey(item.substr(0, equals))) {
      parts.masked += item.substr(0, equals + 1);
      Hide(parts, item.substr(equals + 1));
    } else if (!item.empty()) {
      Hide(parts, item);
    }
    if (amp < query.size()) parts.masked += '&';
    start = amp + 1;
  }
}

AddressParts SplitAddress(std::string_view address) {
  AddressParts parts;
  const std::optional<std::string_view> scheme = AddressScheme(address);
  if (!scheme) {
    Hide(parts, address);
    return parts;
  }
  parts.masked = std::string(*scheme) + "://";
  std::string_view rest = address.substr(scheme->size() + 3);
  const std::size_t hash = std::min(rest.find('#'), rest.size());
  const std::string_view fragment = rest.substr(hash);
  rest = rest.substr(0, hash);
  const std::size_t question = std::min(rest.find('?'), rest.size());
  const std::string_view query = rest.substr(question);
  rest = rest.substr(0, question);
  const std::size_t slash = std::min(rest.find('/'), rest.size());
  SplitAuthority(parts, rest.substr(0, slash));
  SplitPath(parts, rest.substr(slash));
  if (!query.empty()) {
    parts.masked += '?';
    SplitQuery(parts, query.substr(1));
  }
  if (!fragment.empty()) {
    parts.masked += '#';
    Hide(parts, fragment.substr(1));
  }
  return parts;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

void ReplaceAll(std::string& text, std::string_view secret) {
  // Shorter pieces ("a", "to") would mask ordinary words and say what the secret is.
  if (secret.size() < 3) return;
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + kMask.size())) {
    text.replace(at, secret.size(), kMask);
  }
}

bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<std::string_view> AddressScheme(std::string_view address) {
  const std::size_t separator = address.find("://");
  if (separator == std::string_view::npos || separator == 0 || separator > 16) return std::nullopt;
  const std::string_view scheme = address.substr(0, separator);
  if (!std::all_of(scheme.begin(), scheme.end(), IsSchemeByte)) return std::nullopt;
  return scheme;
}

std::optional<std::string> PercentEncodedAddress(
    std::string_view address, const std::function<bool(std::string_view)>& needs_encoding) {
  // The pieces as SplitAddress cuts them: user part, host and port, path, query, fragment.
  const std::size_t scheme_end =
      AddressScheme(address) ? AddressScheme(address)->size() + 3 : address.size();
  const std::size_t hash = std::min(address.find('#', scheme_end), address.size());
  const std::size_t question = std::min(address.find('?', scheme_end), hash);
  const std::size_t slash = std::min(address.find('/', scheme_end), question);
  const std::size_t at = address.substr(0, slash).rfind('@');
  const std::size_t user_end = at != std::string_view::npos && at >= scheme_end ? at : scheme_end;
  const auto may_encode = [&](std::size_t i) {
    return (i >= scheme_end && i < user_end) || (i >= slash && i < hash);
  };
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (std::size_t i = 0; i < address.size();) {
    const auto lead = static_cast<unsigned char>(address[i]);
    std::size_t length = 1;
    if (lead >= 0xC0) {
      while (i + length < address.size() &&
             (static_cast<unsigned char>(address[i + length]) & 0xC0) == 0x80) {
        ++length;
      }
    }
    const std::string_view character = address.substr(i, length);
    if (lead < 0x80 || !needs_encoding(character)) {
      encoded += character;
    } else if (may_encode(i)) {
      for (const char c : character) {
        encoded += '%';
        encoded += kHex[static_cast<unsigned char>(c) >> 4];
        encoded += kHex[static_cast<unsigned char>(c) & 0xF];
      }
    } else {
      return std::nullopt;
    }
    i += length;
  }
  return encoded;
}

std::string MaskedAddress(std::string_view address) {
  std::string masked = SplitAddress(address).masked;
  for (char& c : masked) {
    if (IsControlByte(static_cast<unsigned char>(c))) c = '?';
  }
  return masked;
}

std::string MaskAddressesIn(std::string_view text, const std::vector<std::string>& addresses) {
  // Every word that holds "://" is a URL, whoever's it is.
  std::string masked;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && !IsBlankByte(text[end])) ++end;
    const std::string_view word = text.substr(start, end - start);
    masked += word.find("://") == std::string_view::npos ? std::string(word) : MaskedAddress(word);
    while (end < text.size() && IsBlankByte(text[end])) masked += text[end++];
    start = end;
  }
  for (const std::string& address : addresses) {
    std::vector<std::string> secrets = SplitAddress(address).secrets;
    // The longest first, so a secret inside another is not left in halves.
    const std::size_t written = secrets.size();
    for (std::size_t i = 0; i < written; ++i) secrets.push_back(PercentDecoded(secrets[i]));
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& secret : secrets) ReplaceAll(masked, secret);
  }
  return masked;
}

}  // namespace vellora
