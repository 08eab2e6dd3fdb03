#include "search/codecs.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/codepage.h"

namespace vellora {
namespace {

// ASCII characters that the travel site wants percent-encoded in query values; letters,
// digits and the space stay as they are.
constexpr std::string_view kEscapeSet = "`~!@#$%^&*()-_=+[{]};:'\\|,<.>/?\"\r\n\t";

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendPercent(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0x0F]);
}

}  // namespace

Text UrlEncodeUtf8(const Text& text) {
  const std::string& bytes = text.Bytes();
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x80) {
      // A character outside ASCII: two bytes from a lead byte, one for the euro sign (0x80) and
      // for a lead byte cut off at the end, which converts alone (to "?").
      const std::size_t length = IsLeadByte(byte) && i + 1 < bytes.size() ? 2 : 1;
      for (unsigned char utf8 : Utf8FromGbk(std::string_view(bytes).substr(i, length))) {
        AppendPercent(out, utf8);
      }
      i += length;
    } else {
      if (kEscapeSet.find(static_cast<char>(byte)) != std::string_view::npos) {
        AppendPercent(out, byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      ++i;
    }
  }
  return Text::FromGbk(std::move(out));
}

std::string AnsiToUtf8(const Text& text) { return Utf8FromGbk(text.Bytes()); }

Text Utf8ToAnsi(std::string_view body) {
  // A zero byte is only ever U+0000 in UTF-8, and the page text ends at the first one.
  const void* nul = std::memchr(body.data(), 0, body.size());
  if (nul != nullptr) body = body.substr(0, static_cast<const char*>(nul) - body.data());
  return Text::FromGbk(GbkFromUtf8(body));
}

namespace {

// The character of a piece that holds "&#": the number after the piece's first two bytes, as
// TextToNumber reads it, through the script's "\u" escape of its hexadecimal digits.
void AppendReference(std::string& out, std::string_view piece) {
  const std::string_view digits = piece.substr(2);
  // Plain digits, as the pages write them, are read here; anything else as TextToNumber reads it.
  std::uint64_t code = 0;
  std::size_t read = 0;
  while (read < digits.size() && read < 9 && digits[read] >= '0' && digits[read] <= '9') {
    code = code * 10 + static_cast<std::uint64_t>(digits[read++] - '0');
  }
  if (read == 0 || read != digits.size()) {
    const double number = std::trunc(TextToNumber(Text::FromGbk(digits)));
    code = number > 0 && number < 1e18 ? static_cast<std::uint64_t>(number) : 0;
  }
  if (code != 0 && code <= 0xFFFF) {
    // What the script makes of "\u" and four hexadecimal digits, without the detour.
    AppendGbk(out, static_cast<char32_t>(code));
    return;
  }
  Text hex = ToHexDigits(code);
  if (hex.Size() < 4) hex = Text::FromGbk(std::string(4 - hex.Size(), '0')) + hex;
  out += EvalCharEscape(Text::FromGbk("\\u") + hex).Bytes();
}

}  // namespace

Text DecodeCharRefs(const Text& text) {
  // One pass over the characters: a piece ends at a ";" and is a reference when "&#" starts at
  // one of its characters.
  const std::string& bytes = text.Bytes();
  std::string out;
  out.reserve(bytes.size());
  std::size_t piece_start = 0;
  bool reference = false;
  const auto end_piece = [&](std::size_t end) {
    const std::string_view piece(bytes.data() + piece_start, end - piece_start);
    if (reference) {
      AppendReference(out, piece);
    } else {
      out += piece;
    }
  };
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes[i] == ';') {
      end_piece(i);
      piece_start = i + 1;
      reference = false;
      ++i;
      continue;
    }
    if (bytes[i] == '&' && i + 1 < bytes.size() && bytes[i + 1] == '#') reference = true;
    i += CharLengthAt(bytes, i);
  }
  if (piece_start < bytes.size()) end_piece(bytes.size());
  return RemoveBlanks(Text::FromGbk(std::move(out)));
}

Text EvalCharEscape(const Text& escape) {
  // The escape as a script string literal would read: "\u" and four hexadecimal digits make
  // one UTF-16 unit, any further characters stand for themselves. The text ends at U+0000.
  const std::string& s = escape.Bytes();
  std::u16string units;
  std::size_t i = 0;
  if (s.size() >= 6 && s[0] == '\\' && s[1] == 'u') {
    char16_t unit = 0;
    bool hex = true;
    for (std::size_t k = 2; k < 6 && hex; ++k) {
      const char c = s[k];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : -1;
      hex = digit >= 0;
      unit = static_cast<char16_t>(unit << 4 | (digit & 0x0F));
    }
    if (hex) {
      if (unit == 0) return Text();
      units.push_back(unit);
      i = 6;
    }
  }
  std::string out = GbkFromUtf16(units);
  out.append(s, i, std::string::npos);
  return Text::FromGbk(std::move(out));
}

Text ToHexDigits(std::uint64_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), kHexDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return Text::FromGbk(std::move(digits));
}

}  // namespace vellora
