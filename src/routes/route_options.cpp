/*
 * Parses, stores and applies a route's optional search settings. The parsers turn typed or stored
 * text into RouteOptions fields; OptionsFromValues reads a section's option values in OptionKeys
 * order and records each key whose value does not parse, and WriteRouteOptions writes all four
 * keys back in one edit. PassesFilters and SearchDates then apply the options when the monitor
 * searches.
 */
#include "routes/route_options.h"

#include <algorithm>
#include <cctype>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/ini.h"
#include "routes/route_editing.h"

namespace vellora {

const Text& KeyFloatDays() { return "日期浮动"_gbk; }
const Text& KeyDepartureWindow() { return "起飞时段"_gbk; }
const Text& KeyCarriers() { return "航空公司"_gbk; }
const Text& KeyExcludedCarriers() { return "排除航空公司"_gbk; }

// A float of 0 is no option, so a route with only 日期浮动=0 has none.
bool RouteOptions::Any() const { return float_days > 0 || Filters(); }

bool RouteOptions::Filters() const {
  return departure_window.has_value() || !carriers.empty() || !excluded_carriers.empty();
}

std::optional<int> ParseFloatDays(const Text& text) {
  const std::string_view bytes = TrimAscii(text.Bytes());
  // Exactly one character after trimming, so "03" and "10" are refused before any bound is
  // checked.
  if (bytes.size() != 1) return std::nullopt;
  return ParseDecimal(bytes, kMaxFloatDays);
}

namespace {

// The byte goes through unsigned char because passing a negative char, as GBK bytes are, to
// isalnum is undefined.
bool IsCodeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string UpperCode(std::string_view code) {
  std::string upper(code);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

namespace {

enum class ListChar { kBlank, kMark, kOther };

// What the character of `length` bytes at `at` is to a list of codes.
ListChar ListCharAt(std::string_view bytes, std::size_t at, std::size_t length) {
  const std::string_view c = bytes.substr(at, length);
  // Whole characters are compared, so the two-byte full-width space and commas match only as
  // complete characters.
  if (c == " " || c == "\t" || c == "　"_gbk.Bytes()) return ListChar::kBlank;
  if (c == "," || c == "，"_gbk.Bytes() || c == "、"_gbk.Bytes()) return ListChar::kMark;
  return ListChar::kOther;
}

}  // namespace

std::optional<std::vector<std::string>> ParseCarrierCodes(const Text& text) {
  std::vector<std::string> codes;
  const std::string_view bytes = text.Bytes();
  bool after_mark = true;  // at the start a mark would end an empty code too
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = CharLengthAt(bytes, at);
    const ListChar kind = ListCharAt(bytes, at, length);
    if (kind == ListChar::kBlank) {
      at += length;
    } else if (kind == ListChar::kMark) {
      // A mark right after another, or at the start, ends an empty code and rejects the whole
      // list; a last mark is allowed because the loop simply ends. "3u, mu" gives {"3U","MU"}, "3U
      // MU" the same, "3U,,MU" nothing.
      if (after_mark) return std::nullopt;
      after_mark = true;
      at += length;
    } else {
      // A code runs to the next blank or mark; Chinese characters make it no code.
      const std::size_t start = at;
      while (at < bytes.size()) {
        const std::size_t char_length = CharLengthAt(bytes, at);
        if (ListCharAt(bytes, at, char_length) != ListChar::kOther) break;
        at += char_length;
      }
      const std::string_view code = bytes.substr(start, at - start);
      if (code.size() != 2 || !IsCodeChar(code[0]) || !IsCodeChar(code[1])) return std::nullopt;
      // A list with more than kMaxCarrierCodes codes is refused whole, not cut short.
      if (codes.size() == kMaxCarrierCodes) return std::nullopt;
      codes.push_back(UpperCode(code));
      after_mark = false;
    }
  }
  if (codes.empty()) return std::nullopt;
  return codes;
}

std::optional<DayStretch> ParseDepartureWindow(const Text& text) {
  return ParseDayStretch(text, StretchForm::kHandTyped);
}

Text CarrierCodesText(const std::vector<std::string>& codes) {
  std::string joined;
  for (const std::string& code : codes) {
    // Joined with a half-width comma, which ParseCarrierCodes reads back into the same codes.
    if (!joined.empty()) joined += ',';
    joined += code;
  }
  return Text::FromGbk(joined);
}

const std::vector<Text>& OptionKeys() {
  // The order must match the order of the read calls in OptionsFromValues, which takes values by
  // position.
  static const std::vector<Text> keys{KeyFloatDays(), KeyDepartureWindow(), KeyCarriers(),
                                      KeyExcludedCarriers()};
  return keys;
}

StoredRouteOptions OptionsFromValues(const std::vector<Text>& values) {
  StoredRouteOptions stored;
  std::size_t next = 0;
  const auto read = [&](auto parse, auto take) {
    const Text& key = OptionKeys()[next];
    // Values shorter than the keys leave the rest empty; an empty value means absent and is never
    // reported as unreadable.
    const Text value = next < values.size() ? values[next] : Text();
    ++next;
    if (value.Empty()) return;
    if (auto parsed = parse(value)) {
      take(*parsed);
    } else {
      // A value that does not parse leaves the option at its default and names the key: {"", "",
      // "3u,mu", "CA,,MU"} gives carriers {"3U","MU"} and ignored_keys {排除航空公司}.
      stored.ignored_keys.push_back(key);
    }
  };
  RouteOptions& options = stored.options;
  read(ParseFloatDays, [&](int days) { options.float_days = days; });
  read(ParseDepartureWindow, [&](const DayStretch& window) { options.departure_window = window; });
  read(ParseCarrierCodes, [&](const std::vector<std::string>& codes) { options.carriers = codes; });
  read(ParseCarrierCodes,
       [&](const std::vector<std::string>& codes) { options.excluded_carriers = codes; });
  return stored;
}

StoredRouteOptions ReadRouteOptions(const std::filesystem::path& store_path, const Text& route_id) {
  return OptionsFromValues(ReadIniKeys(store_path, route_id, OptionKeys()));
}

Text UnreadableKeysText(const std::vector<Text>& keys) {
  Text named;
  for (const Text& key : keys) {
    // Keys are joined with 、 before the suffix; no keys gives the suffix alone.
    if (!named.Empty()) named += "、"_gbk;
    named += key;
  }
  return named + "的值无法读取"_gbk;
}

std::error_code WriteRouteOptions(const std::filesystem::path& store_path, const Text& route_id,
                                  const RouteOptions& options) {
  const auto value_if = [](bool set, const Text& value) {
    // An unset option passes nullopt, which removes its key from the section.
    return set ? std::optional<Text>(value) : std::nullopt;
  };
  return EditIniSectionKeys(
      store_path, route_id,
      {{KeyFloatDays(), value_if(options.float_days > 0, IntegerText(options.float_days))},
       {KeyDepartureWindow(),
        value_if(options.departure_window.has_value(),
                 options.departure_window ? DayStretchText(*options.departure_window) : Text())},
       {KeyCarriers(), value_if(!options.carriers.empty(), CarrierCodesText(options.carriers))},
       {KeyExcludedCarriers(), value_if(!options.excluded_carriers.empty(),
                                        CarrierCodesText(options.excluded_carriers))}});
}

std::string CarrierOf(const Text& flight) {
  const std::string& bytes = flight.Bytes();
  std::size_t at = 0;
  // The airline's name: Chinese characters (two bytes each, the second of which may look like a
  // letter) and blanks.
  while (at < bytes.size() && (IsLeadByte(static_cast<unsigned char>(bytes[at])) ||
                               bytes[at] == ' ' || bytes[at] == '\t')) {
    // Lead bytes advance by the whole character: "川航3U5441" skips four bytes and finds "3U".
    at += CharLengthAt(bytes, at);
  }
  if (at + 2 > bytes.size() || !IsCodeChar(bytes[at]) || !IsCodeChar(bytes[at + 1])) return {};
  return UpperCode(std::string_view(bytes).substr(at, 2));
}

std::optional<int> DepartureMinuteOf(const Text& departure) {
  const std::string_view bytes = TrimAscii(departure.Bytes());
  // A two-digit hour is required: "7:00" fails, while "07:00首都T3" gives 7*60+0 = 420; text after
  // the minutes is ignored.
  if (bytes.size() < 5 || bytes[2] != ':') return std::nullopt;
  const std::optional<int> hour = ParseDecimal(bytes.substr(0, 2), 23);
  const std::optional<int> minute = ParseDecimal(bytes.substr(3, 2), 59);
  if (!hour || !minute) return std::nullopt;
  return *hour * 60 + *minute;
}

bool PassesFilters(const RouteOptions& options, const Text& flight, const Text& departure) {
  if (options.departure_window) {
    const std::optional<int> minute = DepartureMinuteOf(departure);
    // A departure whose time does not read fails any window.
    if (!minute || !InDayStretch(*options.departure_window, *minute)) return false;
  }
  if (!options.carriers.empty() || !options.excluded_carriers.empty()) {
    const std::string carrier = CarrierOf(flight);
    const auto listed = [&](const std::vector<std::string>& codes) {
      return std::find(codes.begin(), codes.end(), carrier) != codes.end();
    };
    // An unknown carrier is never in an include list, so it fails one.
    if (!options.carriers.empty() && !listed(options.carriers)) return false;
    // An unknown carrier passes the exclusion: with only CA excluded, a flight without a code
    // counts.
    if (!carrier.empty() && listed(options.excluded_carriers)) return false;
  }
  return true;
}

std::vector<Text> SearchDates(const Text& route_date, int float_days, const LocalDateTime& today) {
  std::vector<Text> dates{route_date};
  // The date text is read as midnight of that day.
  const LocalDateTime own = TextToDateTime(route_date + Text::FromGbk("-00-00-00"));
  if (own == kEarliestDateTime) return dates;
  const LocalDateTime midnight{today.year, today.month, today.day, 0, 0, 0};
  // Days go before then after, nearest first, up to at most kMaxFloatDays; with 2013-01-20, float
  // 2 and today 2013-01-18 the result is 01-20, 01-19, 01-21, 01-22, since 01-18 is no day after
  // today. The own date stays even when past.
  for (int day = 1; day <= std::min(float_days, kMaxFloatDays); ++day) {
    for (const int sign : {-1, 1}) {
      const LocalDateTime date = AddDays(own, sign * day);
      if (DaysBetween(midnight, date) > 0) dates.push_back(DepartureDateText(date));
    }
  }
  return dates;
}

}  // namespace vellora
