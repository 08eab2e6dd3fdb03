#pragma once

// The ASCII side of texts that protocols and files give us: blanks, letters, control bytes and
// numbers. Both bytes of a two-byte character are left alone everywhere here.

#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace vellora {

inline constexpr std::string_view kAsciiBlanks = " \t";

// `text` without the bytes of `blanks` at either end.
std::string_view TrimAscii(std::string_view text, std::string_view blanks = kAsciiBlanks);

// Upper-case ASCII letters lowered; the bytes of two-byte characters stay as they are.
std::string LowerAscii(std::string_view text);
Text LowerAscii(const Text& text);
// Whether the two are equal, or `text` starts with `prefix`, with ASCII letters compared
// without regard to case.
bool EqualsNoCase(std::string_view left, std::string_view right);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// A byte below 0x20, or 0x7F: nothing that may reach a request line, a header line or a line
// of a file unchecked.
constexpr bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }
bool HasControlByte(std::string_view text);

// The number written by `digits`, which must be 1 to 9 decimal digits and nothing else, when it
// is at most `max`.
std::optional<int> ParseDecimal(std::string_view digits, int max);
// The number written by `digits`, which must be decimal digits and nothing else (any number of
// them), or `most` when it is larger: a huge number is the most, never an overflow.
std::optional<int> ParseDecimalUpTo(std::string_view digits, int most);

// At least two decimal digits: "05", "12", "123"; a sign for a negative value.
Text TwoDigits(int value);

}  // namespace vellora
