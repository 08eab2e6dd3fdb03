#include "platform/codepage.h"

#include <cstdint>

namespace vellora {
namespace {

constexpr char16_t kUnmapped = 0;
constexpr char16_t kReplacement = 0xFFFD;

// Single bytes 0x00-0x7F are ASCII and 0x80 is the euro sign; the tables hold the rest.
#include "cp936_tables.inc"

char16_t UnitOfPair(unsigned char lead, unsigned char trail) {
  return kFromGbk[(lead - 0x81U) * kGbkTrails + (trail - 0x40U)];
}

// The GBK code of a UTF-16 unit of 0x80 or more (< 0x100: one byte); 0 when GBK lacks it.
std::uint16_t CodeOfUnit(char16_t unit) {
  const unsigned page = kToGbkPageOf[unit >> 8];
  return page == 0 ? 0 : kToGbkPages[page - 1][unit & 0xFF];
}

// Calls sink(unit) for each UTF-16 unit of a GBK text. A lead byte without a valid trail, a
// pair that maps to nothing and the byte 0xFF each give '?'.
template <typename Sink>
void DecodeGbk(std::string_view gbk, Sink&& sink) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(gbk.data());
  const std::size_t size = gbk.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char byte = bytes[i];
    if (byte < 0x80) {
      sink(static_cast<char16_t>(byte));
      ++i;
    } else if (byte == 0x80) {
      sink(u'\u20AC');
      ++i;
    } else if (IsLeadByte(byte) && i + 1 < size && bytes[i + 1] >= 0x40 && bytes[i + 1] != 0x7F &&
               bytes[i + 1] != 0xFF) {
      const char16_t unit = UnitOfPair(byte, bytes[i + 1]);
      sink(unit == kUnmapped ? u'?' : unit);
      i += 2;
    } else {
      sink(u'?');
      ++i;
    }
  }
}

}  // namespace

void AppendGbk(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
    return;
  }
  const std::uint16_t code =
      code_point < 0x10000 ? CodeOfUnit(static_cast<char16_t>(code_point)) : 0;
  if (code == 0) {
    out.push_back('?');
    return;
  }
  if (code < 0x100) {
    out.push_back(static_cast<char>(code));
  } else {
    out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
  }
}

namespace {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 character at bytes[i]; returns its code point and advances i. An
// ill-formed sequence gives U+FFFD for its maximal well-formed prefix (at least one byte),
// as Windows' converter does.
char32_t DecodeUtf8At(const unsigned char* bytes, std::size_t size, std::size_t& i) {
  const unsigned char b0 = bytes[i];
  int length;
  char32_t cp;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  std::size_t j = i + 1;
  for (int k = 1; k < length; ++k, ++j) {
    if (j >= size) {
      i = j;
      return kReplacement;
    }
    const unsigned char b = bytes[j];
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (b < lo || b > hi) {
      i = j;
      return kReplacement;
    }
    cp = cp << 6 | (b & 0x3F);
  }
  i = j;
  return cp;
}

}  // namespace

std::string Utf8FromGbk(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  DecodeGbk(gbk, [&](char16_t unit) { AppendUtf8(out, unit); });
  return out;
}

std::u16string Utf16FromGbk(std::string_view gbk) {
  std::u16string out;
  out.reserve(gbk.size());
  DecodeGbk(gbk, [&](char16_t unit) { out.push_back(unit); });
  return out;
}

std::string GbkFromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  std::size_t i = 0;
  while (i < size) {
    // Pages are mostly ASCII markup: copy runs of it in one go.
    std::size_t run = i;
    while (run < size && bytes[run] < 0x80) ++run;
    if (run > i) {
      out.append(utf8.data() + i, run - i);
      i = run;
      if (i == size) break;
    }
    AppendGbk(out, DecodeUtf8At(bytes, size, i));
  }
  return out;
}

std::string GbkFromUtf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 2);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      ++i;  // a character beyond the BMP: GBK has none of them
      out.push_back('?');
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out.push_back('?');
    } else {
      AppendGbk(out, unit);
    }
  }
  return out;
}

}  // namespace vellora
