/*
 * Tests host settings. ParseHostOverride takes only a plain host with an optional port, trims
 * surrounding dressing and normalizes it, and refuses anything else. BookingHost reads
 * VELLORA_BOOKING_HOST and falls back to the real host when the variable is unset or refused.
 */
#include "platform/hosts.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace vellora {
namespace {

struct OverrideCase {
  const char* name;
  const char* value;
  std::optional<std::string> host;
  // Makes gtest print only the case name when it shows a failing parameter.
  friend void PrintTo(const OverrideCase& c, std::ostream* out) { *out << c.name; }
};

class HostOverrideTest : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(HostOverrideTest, AcceptsOnlyHostAndPort) {
  EXPECT_EQ(ParseHostOverride(GetParam().value), GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(
    Values, HostOverrideTest,
    ::testing::Values(OverrideCase{"host", "m.example.com", "m.example.com"},
                      OverrideCase{"host_port", "127.0.0.1:8080", "127.0.0.1:8080"},
                      OverrideCase{"forgiven_dressing", " http://127.0.0.1:8080/ ",
                                   "127.0.0.1:8080"},
                      OverrideCase{"scheme_in_any_case", "HTTP://Host:81/", "host:81"},
                      OverrideCase{"default_port_left_out", "h:80", "h"},
                      OverrideCase{"https_refused", "https://h/", std::nullopt},
                      OverrideCase{"query", "h?x=1", std::nullopt},
                      OverrideCase{"empty", "", std::nullopt},
                      OverrideCase{"port_zero", "h:0", std::nullopt},
                      OverrideCase{"port_too_big", "h:65536", std::nullopt},
                      OverrideCase{"no_port_digits", "h:", std::nullopt},
                      OverrideCase{"path", "h/x", std::nullopt},
                      OverrideCase{"header_injection", "h\r\nX: y", std::nullopt},
                      OverrideCase{"space_inside", "h h", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Each test runs in a process of its own (ctest), so the environment is ours to change here.
TEST(HostOfTest, DefaultsToTheRealHostsAndTakesOverrides) {
  unsetenv("VELLORA_BOOKING_HOST");
  EXPECT_EQ(BookingHost().Bytes(), "flight.qunar.com");
  setenv("VELLORA_BOOKING_HOST", "127.0.0.1:4321", 1);
  EXPECT_EQ(BookingHost().Bytes(), "127.0.0.1:4321");
  // A refused override is ignored rather than an error, so the default comes back.
  setenv("VELLORA_BOOKING_HOST", "bad host", 1);
  EXPECT_EQ(BookingHost().Bytes(), "flight.qunar.com");
  // Only the variable names of the other host kinds are checked.
  EXPECT_EQ(HostSettingOf(HostKind::kSearch).variable, "VELLORA_SEARCH_HOST");
  EXPECT_EQ(HostSettingOf(HostKind::kHome).variable, "VELLORA_HOME_HOST");
  EXPECT_EQ(HostSettingOf(HostKind::kCounter).variable, "VELLORA_COUNTER_HOST");
}

}  // namespace
}  // namespace vellora
