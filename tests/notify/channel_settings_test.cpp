#include "notify/channel_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "notify/channel_alert.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

Text U(const std::string& utf8) { return Text::FromUtf8(utf8); }

unsigned Mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

struct TypedCase {
  const char* name;
  std::string typed;  // UTF-8, as the window hands it over
  const char* kept;   // UTF-8 of what is kept; nullptr: refused
};

class TypedAddressTest : public ::testing::TestWithParam<TypedCase> {};

// A character GBK cannot hold would come back as '?': another topic, another password.
TEST_P(TypedAddressTest, NeverKeepsAChangedAddress) {
  const TypedAddress typed = AddressFromUtf8(GetParam().typed);
  if (GetParam().kept == nullptr) {
    ASSERT_TRUE(typed.fault.has_value());
    EXPECT_EQ(typed.fault->ToUtf8(), "地址的服务名、主机或 # 之后有无法保存的字符(如表情符号)");
    return;
  }
  ASSERT_FALSE(typed.fault.has_value()) << typed.fault->ToUtf8();
  EXPECT_EQ(typed.address.ToUtf8(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, TypedAddressTest,
    ::testing::Values(
        TypedCase{"ascii_as_typed", "json://127.0.0.1:9/a?x=1#f", "json://127.0.0.1:9/a?x=1#f"},
        TypedCase{"chinese_kept_as_gbk", "ntfy://ntfy.sh/北京?title=机票",
                  "ntfy://ntfy.sh/北京?title=机票"},
        TypedCase{"emoji_in_the_path", "ntfy://ntfy.sh/mytopic🔔",
                  "ntfy://ntfy.sh/mytopic%F0%9F%94%94"},
        TypedCase{"password", "mailto://ann:Pässwört@mail.example.com?to=a@example.com",
                  "mailto://ann:P%C3%A4ssw%C3%B6rt@mail.example.com?to=a@example.com"},
        TypedCase{"query", "json://127.0.0.1/a?t=😀&u=1", "json://127.0.0.1/a?t=%F0%9F%98%80&u=1"},
        TypedCase{"host", "json://caf🔔.example.com/a", nullptr},
        TypedCase{"after_the_hash", "json://127.0.0.1/a#🔔", nullptr},
        TypedCase{"scheme", "js🔔on://127.0.0.1/a", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
  const char* name;
  std::string address;  // GBK bytes
  const char* fault;    // nullptr: kept
};

class AddressFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(AddressFaultTest, Decides) {
  const std::optional<Text> fault = AddressFault(Text::FromGbk(GetParam().address));
  if (GetParam().fault == nullptr) {
    EXPECT_FALSE(fault.has_value()) << fault->ToUtf8();
  } else {
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->ToUtf8(), GetParam().fault);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressFaultTest,
    ::testing::Values(
        FaultCase{"ntfy", "ntfy://ntfy.example.com/fares", nullptr},
        FaultCase{"mail_with_password", "mailtos://me:pw@example.com?to=you@example.com", nullptr},
        FaultCase{"two_letter_scheme", "kf://x", nullptr},
        FaultCase{"at_the_limit", "json://h/" + std::string(kMaxChannelAddressBytes - 9, 'a'),
                  nullptr},
        FaultCase{"empty", "", "地址为空"},
        FaultCase{"newline", "ntfy://a\nntfy://b", "地址含控制字符"},
        FaultCase{"tab", "ntfy://a\tb", "地址含控制字符"},
        FaultCase{"delete", "ntfy://a\x7f", "地址含控制字符"},
        FaultCase{"over_the_limit", "json://h/" + std::string(kMaxChannelAddressBytes - 8, 'a'),
                  "地址超过 2000 字节"},
        FaultCase{"no_scheme", "example.com/hook", "地址须以 服务名:// 开头"},
        FaultCase{"comment_line", "# ntfy://a", "地址须以 服务名:// 开头"},
        FaultCase{"include_line", "include file:///etc/apprise", "地址须以 服务名:// 开头"},
        FaultCase{"one_letter_scheme", "a://x", "地址须以 服务名:// 开头"},
        FaultCase{"long_scheme", "abcdefghij://x", "地址须以 服务名:// 开头"},
        FaultCase{"tag_prefix", "fares=ntfy://a", "地址须以 服务名:// 开头"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelSettingsTest, WrittenInOrderForTheOwnerAloneAndReadBack) {
  testing::TempDir dir;
  // What else settings.dat holds stays.
  testing::WriteBytes(dir / "settings.dat", "[Alert]\r\nonly_on_news=1\r\n");
  ::chmod((dir / "settings.dat").c_str(), 0644);
  const ChannelSettings settings{
      {U("ntfy://ntfy.example.com/fares"), U("json://user:pw@127.0.0.1:8080/hook?a=1")}, true};
  ASSERT_FALSE(WriteChannelSettings(dir.Path(), settings));
  EXPECT_EQ(testing::ReadBytes(dir / "settings.dat"),
            "[Alert]\r\nonly_on_news=1\r\n[Notify]\r\nurl1=ntfy://ntfy.example.com/fares\r\n"
            "url2=json://user:pw@127.0.0.1:8080/hook?a=1\r\nevery=1\r\n");
  EXPECT_EQ(Mode(dir / "settings.dat"), 0600U);
  const StoredChannelSettings stored = ReadChannelSettings(dir.Path());
  EXPECT_TRUE(stored.settings == settings);
  EXPECT_TRUE(stored.skipped_keys.empty());

  // Fewer addresses leave no old key behind; every=1 goes when off.
  ASSERT_FALSE(WriteChannelSettings(dir.Path(), {{U("ntfy://a.example.com/x")}, false}));
  EXPECT_EQ(testing::ReadBytes(dir / "settings.dat"),
            "[Alert]\r\nonly_on_news=1\r\n[Notify]\r\nurl1=ntfy://a.example.com/x\r\n");
  // None at all: the section goes.
  ASSERT_FALSE(WriteChannelSettings(dir.Path(), {}));
  EXPECT_EQ(testing::ReadBytes(dir / "settings.dat"), "[Alert]\r\nonly_on_news=1\r\n");
}

TEST(ChannelSettingsTest, AFaultyAddressIsNeverWritten) {
  testing::TempDir dir;
  ASSERT_FALSE(WriteChannelSettings(dir.Path(), {{U("ntfy://a.example.com/x")}, false}));
  const std::string before = testing::ReadBytes(dir / "settings.dat");
  EXPECT_EQ(WriteChannelSettings(dir.Path(),
                                 {{U("ntfy://b.example.com/y"), U("ntfy://a\r\nb=1")}, false}),
            std::errc::invalid_argument);
  std::vector<Text> too_many(kMaxChannelAddresses + 1, U("ntfy://a.example.com/x"));
  EXPECT_EQ(WriteChannelSettings(dir.Path(), {too_many, false}), std::errc::invalid_argument);
  EXPECT_EQ(testing::ReadBytes(dir / "settings.dat"), before);
}

TEST(ChannelSettingsTest, AHandWrittenFileLoadsWithItsBadAddressesSkippedByKey) {
  testing::TempDir dir;
  testing::WriteBytes(dir / "settings.dat",
                      "[Notify]\r\nurl1=ntfy://a.example.com/x\r\nurl2=not an address\r\n"
                      "url4=json://127.0.0.1/hook\r\nurl5=\r\nurl6=# comment\r\n"
                      "url21=ntfy://too.far/x\r\nevery=yes\r\n");
  const StoredChannelSettings stored = ReadChannelSettings(dir.Path());
  EXPECT_TRUE(stored.settings.addresses ==
              (std::vector<Text>{U("ntfy://a.example.com/x"), U("json://127.0.0.1/hook")}));
  EXPECT_FALSE(stored.settings.every_alert);
  ASSERT_EQ(stored.skipped_keys.size(), 2U);
  EXPECT_EQ(SkippedAddressesStatus(stored.skipped_keys).ToUtf8(),
            "状态:提醒地址无法使用,已跳过:url2,url6");
  EXPECT_TRUE(ReadChannelSettings(dir / "missing").settings == ChannelSettings{});
}

TEST(ChannelAlertTest, LinesLoseControlBytesAndAreCutOnACharacter) {
  const Text long_line = U(std::string(499, 'a') + "中");  // the character would end at 501
  const ChannelAlert alert =
      MakeChannelAlert(U("发现特价机票"), {U("价格: ￥560\x1b[31m"), long_line, U("<b>x</b>")});
  EXPECT_EQ(alert.title.ToUtf8(), "发现特价机票");
  EXPECT_EQ(alert.body.ToUtf8(), "价格: ￥560[31m\n" + std::string(499, 'a') + "\n<b>x</b>");
}

}  // namespace
}  // namespace vellora
