#include "platform/hosts.h"

#include <cstdlib>

#include "platform/ascii.h"
#include "platform/url.h"

namespace vellora {

HostSetting HostSettingOf(HostKind kind) {
  switch (kind) {
    case HostKind::kSearch:
      return {"VELLORA_SEARCH_HOST", "m.qunar.com"};
    case HostKind::kBooking:
      return {"VELLORA_BOOKING_HOST", "flight.qunar.com"};
    case HostKind::kHome:
      return {"VELLORA_HOME_HOST", "vellora.example.com"};
    case HostKind::kCounter:
      return {"VELLORA_COUNTER_HOST", "count.vellora.example.com"};
  }
  return {"", ""};
}

std::optional<std::string> ParseHostOverride(std::string_view value) {
  const std::optional<Url> url = ParseUrl(TrimAscii(value));
  // A path or query would end up in the request lines of every URL built on the host.
  if (!url || url->scheme != UrlScheme::kHttp || url->Target() != "/") return std::nullopt;
  return url->Authority();
}

Text HostOf(HostKind kind) {
  const HostSetting setting = HostSettingOf(kind);
  // Read on every call so a test may point the program elsewhere between searches.
  if (const char* value = std::getenv(std::string(setting.variable).c_str())) {
    if (std::optional<std::string> host = ParseHostOverride(value)) return Text::FromGbk(*host);
  }
  return Text::FromGbk(setting.default_host);
}

}  // namespace vellora
