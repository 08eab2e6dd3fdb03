#pragma once

// Conversions between GBK (Windows code page 936), UTF-16 and UTF-8, giving the results of
// Windows' own converters: a character GBK cannot hold becomes '?', an ill-formed UTF-8
// sequence becomes U+FFFD (and so '?' in GBK), a GBK byte pair that maps to nothing becomes
// '?'. The tables are glibc's iconv CP936, read at build time (cp936_tables_tool.cpp).

#include <string>
#include <string_view>

namespace vellora {

// A byte that starts a two-byte character of code page 936. 0x80 (the euro sign) and 0xFF
// stand alone.
constexpr bool IsLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

std::string Utf8FromGbk(std::string_view gbk);
std::string GbkFromUtf8(std::string_view utf8);
std::u16string Utf16FromGbk(std::string_view gbk);
std::string GbkFromUtf16(std::u16string_view utf16);
// Appends the GBK bytes of one character ('?' when GBK has none, a surrogate included).
void AppendGbk(std::string& out, char32_t code_point);

}  // namespace vellora
