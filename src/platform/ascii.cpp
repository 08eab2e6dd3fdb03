/*
 * ASCII-only helpers over GBK byte strings: trimming, case folding that steps over the second byte
 * of a double-byte character, control-byte checks, bounded decimal parsing, and zero-padded
 * two-digit numbers.
 */
#include "platform/ascii.h"

#include <algorithm>

namespace vellora {

std::string_view TrimAscii(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  // A text made only of blanks trims to empty.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const auto byte = static_cast<unsigned char>(lower[i]);
    if (IsLeadByte(byte)) {
      ++i;  // the second byte of a character is no letter
    } else if (byte >= 'A' && byte <= 'Z') {
      lower[i] = static_cast<char>(byte - 'A' + 'a');
    }
  }
  return lower;
}

Text LowerAscii(const Text& text) { return Text::FromGbk(LowerAscii(text.Bytes())); }

bool EqualsNoCase(std::string_view left, std::string_view right) {
  // The size check comes first and skips lowering two strings that cannot match.
  return left.size() == right.size() && LowerAscii(left) == LowerAscii(right);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool HasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return IsControlByte(static_cast<unsigned char>(c)); });
}

std::optional<int> ParseDecimal(std::string_view digits, int max) {
  // At most 9 digits, so value stays at or below 999999999 and cannot overflow int.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

std::optional<int> ParseDecimalUpTo(std::string_view digits, int most) {
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Leading zeros are dropped before counting: "0000012" gives "12"; all zeros give an empty view,
  // read as 0.
  const std::string_view significant =
      digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
  // More than 9 significant digits is surely above any int limit, so the result is clamped to
  // `most` without parsing; "12345678901" gives `most`.
  if (significant.size() > 9) return most;
  return std::min(significant.empty() ? 0 : *ParseDecimal(significant, 999999999), most);
}

Text TwoDigits(int value) {
  // 5 gives "05" and 12 gives "12"; a negative value is not padded.
  return value >= 0 && value < 10 ? Text::FromGbk("0") + IntegerText(value) : IntegerText(value);
}

}  // namespace vellora
