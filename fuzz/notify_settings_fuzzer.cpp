// The [Notify] values of settings.dat through the real reader: the input is the whole file, as
// a hand edit or another program could leave it. Whatever it holds:
// - at most 20 addresses come back, each one AddressFault accepts, and every skipped key is one
//   of url1..url20;
// - what was read writes back and reads again the same (the window saves what it showed);
// - masking an address, and reading it as the window would take it typed, never crash.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "notify/channel_settings.h"
#include "platform/safe_file.h"
#include "platform/url.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellora;
  static const std::filesystem::path dir = fuzz::ScratchDirectory();
  const std::filesystem::path path = dir / "settings.dat";
  std::filesystem::remove(path);
  FUZZ_CHECK(
      !WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data), size)));

  const StoredChannelSettings stored = ReadChannelSettings(dir);
  FUZZ_CHECK(stored.settings.addresses.size() + stored.skipped_keys.size() <=
             static_cast<std::size_t>(kMaxChannelAddresses));
  std::vector<std::string> addresses;
  for (const Text& address : stored.settings.addresses) {
    FUZZ_CHECK(!AddressFault(address).has_value());
    const std::string utf8 = address.ToUtf8();
    addresses.push_back(utf8);
    static_cast<void>(MaskedAddress(utf8));
    static_cast<void>(AddressFromUtf8(utf8));
  }
  static_cast<void>(
      MaskAddressesIn(std::string_view(reinterpret_cast<const char*>(data), size), addresses));
  for (const Text& key : stored.skipped_keys) {
    const std::string& bytes = key.Bytes();
    FUZZ_CHECK(bytes.starts_with("url"));
    const int number = std::stoi(bytes.substr(3));
    FUZZ_CHECK(number >= 1 && number <= kMaxChannelAddresses);
  }

  FUZZ_CHECK(!WriteChannelSettings(dir, stored.settings));
  const StoredChannelSettings again = ReadChannelSettings(dir);
  FUZZ_CHECK(again.settings == stored.settings);
  FUZZ_CHECK(again.skipped_keys.empty());
  return 0;
}
