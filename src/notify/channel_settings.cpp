#include "notify/channel_settings.h"

#include <algorithm>
#include <cctype>

#include "platform/ascii.h"
#include "platform/ini.h"
#include "platform/url.h"

namespace vellora {
namespace {

const Text& Section() {
  static const Text section = Text::FromGbk("Notify");
  return section;
}

Text UrlKey(int number) { return Text::FromGbk("url" + std::to_string(number)); }

std::filesystem::path SettingsFile(const std::filesystem::path& run_dir) {
  return run_dir / "settings.dat";
}

// Apprise's own reading of a configuration line: only a line whose scheme (as the URL module
// reads it) is 2 to 9 letters or digits is an address; anything else is a comment, a tag list
// or an include.
bool StartsWithScheme(std::string_view address) {
  const std::optional<std::string_view> scheme = AddressScheme(address);
  return scheme && scheme->size() >= 2 && scheme->size() <= 9 &&
         std::all_of(scheme->begin(), scheme->end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::optional<Text> AddressFault(const Text& address) {
  const std::string& bytes = address.Bytes();
  if (bytes.empty()) return "地址为空"_gbk;
  if (HasControlByte(bytes)) return "地址含控制字符"_gbk;
  if (bytes.size() > kMaxChannelAddressBytes) return "地址超过 2000 字节"_gbk;
  if (!StartsWithScheme(bytes)) return "地址须以 服务名:// 开头"_gbk;
  return std::nullopt;
}

TypedAddress AddressFromUtf8(std::string_view utf8) {
  // A character GBK has no bytes for comes back from the conversion as a lone '?'.
  const std::optional<std::string> encoded = PercentEncodedAddress(
      utf8, [](std::string_view character) { return GbkFromUtf8(character) == "?"; });
  if (!encoded) return {Text(), "地址的服务名、主机或 # 之后有无法保存的字符(如表情符号)"_gbk};
  return {Text::FromUtf8(*encoded), std::nullopt};
}

StoredChannelSettings ReadChannelSettings(const std::filesystem::path& run_dir) {
  StoredChannelSettings stored;
  const std::filesystem::path file = SettingsFile(run_dir);
  for (int number = 1; number <= kMaxChannelAddresses; ++number) {
    const Text key = UrlKey(number);
    const Text address = ReadIniKey(file, Section(), key);
    if (address.Empty()) continue;
    if (AddressFault(address)) {
      stored.skipped_keys.push_back(key);
    } else {
      stored.settings.addresses.push_back(address);
    }
  }
  stored.settings.every_alert =
      ReadIniKey(file, Section(), Text::FromGbk("every")) == Text::FromGbk("1");
  return stored;
}

std::error_code WriteChannelSettings(const std::filesystem::path& run_dir,
                                     const ChannelSettings& settings) {
  if (settings.addresses.size() > static_cast<std::size_t>(kMaxChannelAddresses) ||
      std::any_of(settings.addresses.begin(), settings.addresses.end(),
                  [](const Text& address) { return AddressFault(address).has_value(); })) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  IniKeyValues keys;
  int number = 0;
  for (const Text& address : settings.addresses) keys.emplace_back(UrlKey(++number), address);
  if (settings.every_alert) keys.emplace_back(Text::FromGbk("every"), Text::FromGbk("1"));
  // Nothing set: no section at all, so a file without one stays as it is.
  if (keys.empty()) return DeleteIniSection(SettingsFile(run_dir), Section());
  return ReplaceIniSection(SettingsFile(run_dir), Section(), keys, IniAccess::kOwnerOnly);
}

Text SkippedAddressesStatus(const std::vector<Text>& keys) {
  Text status = "状态:提醒地址无法使用,已跳过:"_gbk;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) status += Text::FromGbk(",");
    status += keys[i];
  }
  return status;
}

}  // namespace vellora
