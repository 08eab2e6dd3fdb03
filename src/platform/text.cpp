#include "platform/text.h"

#include <cmath>
#include <limits>
#include <ostream>

#include "platform/codepage.h"

namespace vellora {

Text Text::FromUtf8(std::string_view utf8) { return Text(GbkFromUtf8(utf8)); }

std::string Text::ToUtf8() const { return Utf8FromGbk(bytes_); }

std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.ToUtf8(); }

namespace {

constexpr unsigned char kFullWidthLead = 0xA1;   // GBK A1 A1 is the full-width space,
constexpr unsigned char kFullWidthSpace = 0xA1;  // A3 B0..A3 B9 the full-width digits.

// Length of the blank at index i (a character boundary), or 0.
std::size_t BlankLength(const std::string& bytes, std::size_t i) {
  if (bytes[i] == ' ') return 1;
  if (i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i]) == kFullWidthLead &&
      static_cast<unsigned char>(bytes[i + 1]) == kFullWidthSpace) {
    return 2;
  }
  return 0;
}

}  // namespace

namespace {

// Whether 0-based `index` is a character boundary, given `known`, a boundary at or before it.
// A byte that is no lead byte always ends a character, so only the lead bytes right in front of
// `index` count: they pair off from the first of them, and an even number leaves `index` free.
bool IsBoundary(const std::string& bytes, std::size_t known, std::size_t index) {
  std::size_t run = index;
  while (run > known && IsLeadByte(static_cast<unsigned char>(bytes[run - 1]))) --run;
  return (index - run) % 2 == 0;
}

// 0-based index of the first occurrence of `wanted` at or after `from` that starts on a
// character boundary, or npos. `boundary` is a boundary at or before `from`. Each look back
// from a candidate stops at the last boundary known, which only ever moves forward: a loop that
// carries the last match on as the next `boundary` is linear.
std::size_t FindFromBoundary(const std::string& bytes, const std::string& wanted,
                             std::size_t boundary, std::size_t from) {
  std::size_t known = from;
  if (from < bytes.size() && !IsBoundary(bytes, boundary, from)) known = from + 1;
  if (wanted.empty()) return known < bytes.size() ? known : std::string::npos;
  for (;;) {
    const std::size_t candidate = bytes.find(wanted, known);
    if (candidate == std::string::npos) return candidate;
    if (IsBoundary(bytes, known, candidate)) return candidate;
    known = candidate + 1;  // it started on a second byte, so a character starts after it
  }
}

// The index of the first character at or after `i` that is not a blank.
std::size_t SkipBlanks(const std::string& bytes, std::size_t i) {
  while (i < bytes.size()) {
    const std::size_t blank = BlankLength(bytes, i);
    if (blank == 0) break;
    i += blank;
  }
  return i;
}

}  // namespace

std::int64_t FindText(const Text& text, const Text& needle, std::int64_t from) {
  return TextSearcher(text).Find(needle, from);
}

std::int64_t FindTextInRest(const Text& text, std::int64_t start, const Text& needle) {
  const std::string& bytes = text.Bytes();
  if (start < 1 || start > static_cast<std::int64_t>(bytes.size())) return -1;
  const auto first = static_cast<std::size_t>(start - 1);
  const std::size_t found = FindFromBoundary(bytes, needle.Bytes(), first, first);
  return found == std::string::npos ? -1 : static_cast<std::int64_t>(found) + 1;
}

std::int64_t TextSearcher::Find(const Text& needle, std::int64_t from) {
  const std::string& bytes = text_.Bytes();
  if (from < 1) from = 1;
  if (from > static_cast<std::int64_t>(bytes.size())) return -1;
  const auto index = static_cast<std::size_t>(from - 1);
  if (index < boundary_) boundary_ = 0;
  const std::size_t found = FindFromBoundary(bytes, needle.Bytes(), boundary_, index);
  if (found == std::string::npos) return -1;
  boundary_ = found;
  return static_cast<std::int64_t>(found) + 1;
}

bool TextPieces::Next(Text& piece) {
  const std::string& bytes = text_.Bytes();
  if (from_ >= bytes.size()) return false;
  const std::size_t at = separator_.Empty()
                             ? std::string::npos
                             : FindFromBoundary(bytes, separator_.Bytes(), boundary_, from_);
  if (at == std::string::npos) {
    piece = Text::FromGbk(std::string_view(bytes).substr(from_));
    from_ = bytes.size();
    return true;
  }
  piece = Text::FromGbk(std::string_view(bytes).substr(from_, at - from_));
  boundary_ = at;
  from_ = at + separator_.Size();
  return true;
}

Text RemoveText(Text text, const Text& needle) {
  const std::string& bytes = text.Bytes();
  const std::string& wanted = needle.Bytes();
  std::size_t at = wanted.empty() ? std::string::npos : FindFromBoundary(bytes, wanted, 0, 0);
  if (at == std::string::npos) return text;
  std::string out;
  out.reserve(bytes.size());
  std::size_t from = 0;
  for (; at != std::string::npos; at = FindFromBoundary(bytes, wanted, at, from)) {
    out.append(bytes, from, at - from);
    from = at + wanted.size();
  }
  out.append(bytes, from);
  return Text::FromGbk(std::move(out));
}

Text LeftBytes(const Text& text, std::int64_t count) {
  if (count <= 0) return Text();
  return Text::FromGbk(std::string_view(text.Bytes()).substr(0, static_cast<std::size_t>(count)));
}

Text RightBytes(const Text& text, std::int64_t count) {
  if (count <= 0) return Text();
  const std::size_t size = text.Size();
  const std::size_t n = std::min(size, static_cast<std::size_t>(count));
  return Text::FromGbk(std::string_view(text.Bytes()).substr(size - n));
}

Text MidBytes(const Text& text, std::int64_t start, std::int64_t count) {
  if (start < 1 || count <= 0 || start > static_cast<std::int64_t>(text.Size())) return Text();
  return Text::FromGbk(
      std::string_view(text.Bytes())
          .substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
}

Text TrimBlanks(const Text& text) {
  const std::string& bytes = text.Bytes();
  const std::size_t begin = SkipBlanks(bytes, 0);
  // The end of the last character that is not a blank; found walking forward, because a
  // trailing A1 A1 might be the tail of another two-byte character.
  std::size_t end = begin;
  for (std::size_t i = begin; i < bytes.size();) {
    const std::size_t blank = BlankLength(bytes, i);
    const std::size_t length = blank != 0 ? blank : CharLengthAt(bytes, i);
    i += length;
    if (blank == 0) end = i;
  }
  return Text::FromGbk(std::string_view(bytes).substr(begin, end - begin));
}

Text RemoveBlanks(const Text& text) {
  const std::string& bytes = text.Bytes();
  std::string out;
  out.reserve(bytes.size());
  std::size_t run = 0;  // start of the characters not yet copied
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t blank = BlankLength(bytes, i);
    if (blank != 0) {
      out.append(bytes, run, i - run);
      i += blank;
      run = i;
      continue;
    }
    i += CharLengthAt(bytes, i);
  }
  out.append(bytes, run);
  return Text::FromGbk(std::move(out));
}

std::vector<Text> SplitText(const Text& text, const Text& separator) {
  std::vector<Text> pieces;
  TextPieces walk(text, separator);
  for (Text piece; walk.Next(piece);) pieces.push_back(std::move(piece));
  return pieces;
}

namespace {

// The text with full-width ASCII forms (GBK A3 A1 .. A3 FE) made half-width, up to the first
// character that can no longer belong to a number.
std::string HalfWidthPrefix(const std::string& bytes, std::size_t begin) {
  std::string out;
  // No number is longer; the bound, on full-width characters too, keeps a 10 MB value cheap.
  for (std::size_t i = begin; i < bytes.size() && out.size() <= 400;) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0xA3 && i + 1 < bytes.size()) {
      const auto trail = static_cast<unsigned char>(bytes[i + 1]);
      if (trail >= 0xA1 && trail <= 0xFE) {
        out.push_back(static_cast<char>(trail - 0x80));
        i += 2;
        continue;
      }
    }
    if (IsLeadByte(byte)) break;
    out.push_back(static_cast<char>(byte));
    ++i;
  }
  return out;
}

}  // namespace

double TextToNumber(const Text& text) {
  const std::string& bytes = text.Bytes();
  const std::size_t i = SkipBlanks(bytes, 0);
  const std::string s = HalfWidthPrefix(bytes, i);
  std::size_t p = 0;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  double value = 0;
  bool any_digit = false;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
    value = value * 10 + (s[p++] - '0');
    any_digit = true;
  }
  if (p < s.size() && s[p] == '.') {
    ++p;
    double scale = 0.1;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      value += (s[p++] - '0') * scale;
      scale /= 10;
      any_digit = true;
    }
  }
  if (!any_digit) return 0;
  return negative ? -value : value;
}

std::int32_t TextToInt(const Text& text) {
  const double value = std::trunc(TextToNumber(text));
  if (!(value > std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (value >= std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

Text IntegerText(std::int64_t value) { return Text::FromGbk(std::to_string(value)); }

Text TextBetween(const Text& text, const Text& left, const Text& right) {
  const std::int64_t p = FindText(text, left);
  const std::int64_t start = p + static_cast<std::int64_t>(left.Size());
  const auto size = static_cast<std::int64_t>(text.Size());
  if (start < 1 || start > size) return Text();
  // The right marker is searched in the rest of the text as a text of its own.
  const std::int64_t q = FindTextInRest(text, start, right);
  if (q == -1 || q == start) return Text();
  return MidBytes(text, start, q - start);
}

}  // namespace vellora
