#pragma once

// The alert channels the user set in 提醒设置: Apprise addresses (one URL per channel: a phone, a
// mail box, a chat) kept in settings.dat's [Notify] section. settings.dat is written for the
// user's eyes only (0600): an address carries its channel's password or token.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/text.h"

namespace vellora {

inline constexpr int kMaxChannelAddresses = 20;
inline constexpr std::size_t kMaxChannelAddressBytes = 2000;

struct ChannelSettings {
  std::vector<Text> addresses;  // in the order the user listed them
  bool every_alert = false;     // 每次提醒都发送: every alert, not only news
  friend bool operator==(const ChannelSettings&, const ChannelSettings&) = default;
};

// Why an address cannot be kept, or nothing when it can: it is empty, holds a control
// character, is longer than kMaxChannelAddressBytes, or does not start "scheme://" (Apprise would
// take such a line for a comment, a tag or an include of another file).
std::optional<Text> AddressFault(const Text& address);

// An address as the user typed it (UTF-8), as settings.dat can keep it: its characters that GBK
// cannot hold (an emoji, "ä") percent-encoded where the address allows that, so the address
// Apprise gets back means the same. `fault` says why it cannot be kept when such a character
// stands where it may not be encoded (the scheme, the host, after '#').
struct TypedAddress {
  Text address;
  std::optional<Text> fault;
};
TypedAddress AddressFromUtf8(std::string_view utf8);

struct StoredChannelSettings {
  ChannelSettings settings;        // the addresses that passed AddressFault
  std::vector<Text> skipped_keys;  // the keys of those that did not ("url3"), never their values
};

// [Notify] url1 .. url20 in order (a missing number is passed over) and every=1.
StoredChannelSettings ReadChannelSettings(const std::filesystem::path& run_dir);
// Replaces the [Notify] section with url1..urlN and, when on, every=1; settings.dat ends up
// 0600 whatever its mode was. With neither, the section goes. Nothing is written when an address
// has a fault (invalid_argument).
std::error_code WriteChannelSettings(const std::filesystem::path& run_dir,
                                     const ChannelSettings& settings);

// The status line's one report of addresses skipped at start-up; names keys, never addresses.
Text SkippedAddressesStatus(const std::vector<Text>& keys);

}  // namespace vellora
