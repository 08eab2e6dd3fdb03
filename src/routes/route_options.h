#pragma once

// Options a route may carry in its own section of data.dat, beside its five keys: searching the
// days around its date, and which flights count. A program that does not know them loads the
// file and ignores them; the store's add and update keep them, a deletion takes them with the
// section.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"

namespace vellora {

const Text& KeyFloatDays();         // 日期浮动
const Text& KeyDepartureWindow();   // 起飞时段
const Text& KeyCarriers();          // 航空公司
const Text& KeyExcludedCarriers();  // 排除航空公司

inline constexpr int kMaxFloatDays = 3;
// No one lists more airlines than this; a longer list does not read.
inline constexpr std::size_t kMaxCarrierCodes = 40;

struct RouteOptions {
  int float_days = 0;                          // 日期浮动=N: the N days before and after too
  std::optional<DayStretch> departure_window;  // 起飞时段=HH:MM-HH:MM
  std::vector<std::string> carriers;           // 航空公司=3U,MU: only these (upper case)
  std::vector<std::string> excluded_carriers;  // 排除航空公司=CA: all but these
  bool Any() const;
  bool Filters() const;  // whether some flights may not count
  friend bool operator==(const RouteOptions&, const RouteOptions&) = default;
};

// "0" to "3"; nothing for anything else.
std::optional<int> ParseFloatDays(const Text& text);
// Two-character codes of letters and digits, at most kMaxCarrierCodes, upper-cased. They are
// separated as people type lists: by a comma (half or full width) or 、 with blanks around it,
// or by blanks alone; one mark may end the list. Nothing for anything else: the empty text, an
// empty code between two marks.
std::optional<std::vector<std::string>> ParseCarrierCodes(const Text& text);
// 起飞时段 as typed by hand: "07:00-12:00", "7:00 - 12:00".
std::optional<DayStretch> ParseDepartureWindow(const Text& text);
Text CarrierCodesText(const std::vector<std::string>& codes);

// A route's options as its section holds them, and the option keys present whose values do not
// read: they count as absent, and while one is there the monitor marks and alerts nothing.
struct StoredRouteOptions {
  RouteOptions options;
  std::vector<Text> ignored_keys;
};
StoredRouteOptions ReadRouteOptions(const std::filesystem::path& store_path, const Text& route_id);
// The option keys, in the order OptionsFromValues takes their values.
const std::vector<Text>& OptionKeys();
// The options of a section whose option keys hold `values` (empty: the key is absent).
StoredRouteOptions OptionsFromValues(const std::vector<Text>& values);
// "日期浮动、起飞时段的值无法读取": the keys whose values do not read, named for the user.
Text UnreadableKeysText(const std::vector<Text>& keys);
// Writes the options set and removes the others, in one write. A route no longer in the file is
// not made again: no_such_file_or_directory.
std::error_code WriteRouteOptions(const std::filesystem::path& store_path, const Text& route_id,
                                  const RouteOptions& options);

// The carrier code a flight text starts its number with: "川航3U5441" gives "3U". Empty when
// the first two characters after the airline's name are not letters or digits.
std::string CarrierOf(const Text& flight);
// The departure time a departure text starts with ("07:00首都T3"), in minutes after midnight.
std::optional<int> DepartureMinuteOf(const Text& departure);
// Whether a flight counts for a route with these options.
bool PassesFilters(const RouteOptions& options, const Text& flight, const Text& departure);

// The dates a route is searched on, as the monitor list writes them (2013-01-20): its own date
// first, then one day before and after it, two days, ... up to float_days, each only when it
// lies after `today`. Only the own date for a date that does not read.
std::vector<Text> SearchDates(const Text& route_date, int float_days, const LocalDateTime& today);

}  // namespace vellora
