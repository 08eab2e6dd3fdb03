/*
 * Checks how quiet hours and the per-minute limit are parsed and printed, the quiet-hours clock
 * arithmetic across midnight, and the settings file: its exact bytes and permissions, how writing
 * all-off removes only its own section, and how bad or missing values read back as off.
 */
#include "search/search_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace vellora {
namespace {

struct QuietCase {
  const char* text;
  std::optional<QuietHours> quiet;
};

TEST(SearchSettingsTest, QuietHoursAreTwoClockTimesApart) {
  // Times must be two-digit HH:MM joined by '-', with start and end different; outer blanks are
  // trimmed. Values are minutes since midnight: 23:30 is 1410 and 06:15 is 375.
  for (const QuietCase& c :
       {QuietCase{"01:00-07:00", QuietHours{60, 420}},
        QuietCase{" 23:30-06:15 ", QuietHours{1410, 375}},
        QuietCase{"00:00-23:59", QuietHours{0, 1439}}, QuietCase{"1:00-07:00", std::nullopt},
        QuietCase{"01:00-01:00", std::nullopt}, QuietCase{"24:00-07:00", std::nullopt},
        QuietCase{"01:60-07:00", std::nullopt}, QuietCase{"01:00~07:00", std::nullopt},
        QuietCase{"01:00-07:00x", std::nullopt}, QuietCase{"", std::nullopt}}) {
    EXPECT_EQ(ParseQuietHours(Text::FromGbk(c.text)), c.quiet) << c.text;
  }
  EXPECT_EQ(QuietHoursText({1410, 375}).Bytes(), "23:30-06:15");
}

TEST(SearchSettingsTest, QuietHoursMayCrossMidnight) {
  const QuietHours night{1410, 375};  // 23:30 to 06:15
  const auto at = [](int hour, int minute, int second = 0) {
    return LocalDateTime{2013, 1, 11, hour, minute, second};
  };
  // With start above end the span wraps midnight: a time is in from the start minute on and before
  // the end minute, so 06:15 itself is out.
  EXPECT_FALSE(InQuietHours(night, at(23, 29, 59)));
  EXPECT_TRUE(InQuietHours(night, at(23, 30)));
  EXPECT_TRUE(InQuietHours(night, at(0, 0)));
  EXPECT_TRUE(InQuietHours(night, at(6, 14, 59)));
  EXPECT_FALSE(InQuietHours(night, at(6, 15)));
  // From 23:30 to 06:15 is 6 h 45 min, 24300 seconds; at 06:14:59 one second remains.
  EXPECT_EQ(SecondsToQuietEnd(night, at(23, 30)), (6 * 60 + 45) * 60);
  EXPECT_EQ(SecondsToQuietEnd(night, at(6, 14, 59)), 1);
  const QuietHours morning{60, 420};
  EXPECT_TRUE(InQuietHours(morning, at(1, 0)));
  EXPECT_FALSE(InQuietHours(morning, at(7, 0)));
  EXPECT_FALSE(InQuietHours(morning, at(0, 59)));
  EXPECT_EQ(QuietHoursStatus(morning).ToUtf8(), "状态:夜间暂停,07:00 恢复");
}

TEST(SearchSettingsTest, StoredInSettingsDatAndBadValuesAreOff) {
  testing::TempDir dir;
  EXPECT_EQ(ReadSearchSettings(dir.Path()), SearchSettings{}) << "off without a file";
  // The fields are spread, quiet hours and the per-minute limit, written as CRLF lines under
  // [Search] and read back equal.
  const SearchSettings all{true, QuietHours{60, 420}, 30};
  ASSERT_FALSE(WriteSearchSettings(dir.Path(), all));
  EXPECT_EQ(testing::ReadBytes(dir / "settings.dat"),
            "[Search]\r\nspread=1\r\nquiet=01:00-07:00\r\nper_minute=30\r\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "settings.dat").c_str(), &st), 0);
  // The file must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  EXPECT_EQ(ReadSearchSettings(dir.Path()), all);
  // A limit of 121 is refused on write with invalid_argument, though reading 121 caps it to 120.
  EXPECT_EQ(WriteSearchSettings(dir.Path(), {false, std::nullopt, 121}),
            std::errc::invalid_argument);
  // All off leaves no section behind, and writes nothing where there was none.
  testing::WriteBytes(dir / "settings.dat",
                      "[Notify]\r\nurl1=ntfy://a.example.com/x\r\n[Search]\r\nspread=1\r\n");
  // Writing all-off drops the [Search] section but keeps the others; writing it again leaves the
  // bytes unchanged, and in an empty directory no file appears.
  ASSERT_FALSE(WriteSearchSettings(dir.Path(), SearchSettings{}));
  EXPECT_EQ(testing::ReadBytes(dir / "settings.dat"),
            "[Notify]\r\nurl1=ntfy://a.example.com/x\r\n");
  ASSERT_FALSE(WriteSearchSettings(dir.Path(), SearchSettings{}));
  EXPECT_EQ(testing::ReadBytes(dir / "settings.dat"),
            "[Notify]\r\nurl1=ntfy://a.example.com/x\r\n");
  testing::TempDir none;
  ASSERT_FALSE(WriteSearchSettings(none.Path(), SearchSettings{}));
  EXPECT_FALSE(std::filesystem::exists(none / "settings.dat"));

  // Every value in these sections is unreadable, and all of them read back as off.
  for (const char* per_minute : {"0", "abc", "-5", "1e3"}) {
    testing::WriteBytes(
        dir / "settings.dat",
        std::string("[Search]\r\nspread=yes\r\nquiet=7-1\r\nper_minute=") + per_minute + "\r\n");
    EXPECT_EQ(ReadSearchSettings(dir.Path()), SearchSettings{}) << per_minute;
  }
  testing::WriteBytes(dir / "settings.dat", "[Search]\r\nper_minute=120\r\n");
  EXPECT_EQ(ReadSearchSettings(dir.Path()).per_minute, 120);
  // More than the most is the most, never no limit.
  testing::WriteBytes(dir / "settings.dat", "[Search]\r\nper_minute=121\r\n");
  EXPECT_EQ(ReadSearchSettings(dir.Path()).per_minute, 120);
}

struct PerMinuteCase {
  const char* text;
  std::optional<int> per_minute;
};

TEST(SearchSettingsTest, PerMinuteAboveTheMostIsTheMost) {
  // Leading zeros and outer blanks are accepted. Zero, signs, exponents, inner blanks and empty
  // text are rejected, and anything above 120, however long the number, reads as 120.
  for (const PerMinuteCase& c :
       {PerMinuteCase{"1", 1}, PerMinuteCase{" 30 ", 30}, PerMinuteCase{"007", 7},
        PerMinuteCase{"120", 120}, PerMinuteCase{"121", 120}, PerMinuteCase{"500", 120},
        PerMinuteCase{"99999999999999999999", 120}, PerMinuteCase{"0", std::nullopt},
        PerMinuteCase{"000", std::nullopt}, PerMinuteCase{"", std::nullopt},
        PerMinuteCase{"-5", std::nullopt}, PerMinuteCase{"+5", std::nullopt},
        PerMinuteCase{"1e3", std::nullopt}, PerMinuteCase{"12 0", std::nullopt}}) {
    EXPECT_EQ(ParsePerMinute(Text::FromGbk(c.text)), c.per_minute) << c.text;
  }
}

}  // namespace
}  // namespace vellora
