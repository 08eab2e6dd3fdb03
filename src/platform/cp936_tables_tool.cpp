// Build tool: writes the code page 936 tables that codepage.cpp compiles in, read from glibc's
// iconv on the build machine. Built into the program, they cost no start-up time, no iconv
// modules and only the pages a conversion reads.
//   usage: vellora_cp936_tables OUTPUT.inc
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr unsigned kFirstLead = 0x81, kLastLead = 0xFE;
constexpr unsigned kFirstTrail = 0x40, kLastTrail = 0xFE;
constexpr unsigned kTrails = kLastTrail - kFirstTrail + 1;

// Both directions for the Basic Multilingual Plane; 0 is "none" in both (code 0 and U+0000 are
// ASCII, which the converters handle before any table).
struct Tables {
  std::vector<char16_t> from_gbk = std::vector<char16_t>(65536);          // lead << 8 | trail
  std::vector<std::uint16_t> to_gbk = std::vector<std::uint16_t>(65536);  // < 0x100: one byte
};

// Converts two bytes with a fresh conversion state; returns the number of output bytes (up to
// two) written to `out`, or 0 when the input does not convert.
std::size_t ConvertTwoBytes(iconv_t cd, char first, char second, unsigned char out[2]) {
  char in[2] = {first, second};
  char buffer[8];
  char* in_ptr = in;
  char* out_ptr = buffer;
  std::size_t in_left = 2;
  std::size_t out_left = sizeof(buffer);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1) ||
      in_left != 0) {
    return 0;
  }
  const std::size_t produced = sizeof(buffer) - out_left;
  if (produced > 2) return 0;
  std::copy_n(buffer, produced, out);
  return produced;
}

// Windows maps GBK's three user-defined areas to the Private Use Area; glibc leaves them out.
void AddUserDefinedAreas(Tables& t) {
  char16_t unit = 0xE000;
  auto add = [&](unsigned lead_first, unsigned lead_last, bool low_trails) {
    for (unsigned lead = lead_first; lead <= lead_last; ++lead) {
      for (unsigned trail = low_trails ? 0x40 : 0xA1; trail <= (low_trails ? 0xA0u : 0xFEu);
           ++trail) {
        if (trail == 0x7F) continue;
        const unsigned code = lead << 8 | trail;
        if (t.from_gbk[code] == 0 && t.to_gbk[unit] == 0) {
          t.from_gbk[code] = unit;
          t.to_gbk[unit] = static_cast<std::uint16_t>(code);
        }
        ++unit;
      }
    }
  };
  add(0xAA, 0xAF, false);
  add(0xF8, 0xFE, false);
  add(0xA1, 0xA7, true);
}

bool Build(Tables& t) {
  t.to_gbk[0x20AC] = 0x80;
  iconv_t decode = iconv_open("UTF-16LE", "CP936");
  iconv_t encode = iconv_open("CP936", "UTF-16LE");
  if (decode == reinterpret_cast<iconv_t>(-1) || encode == reinterpret_cast<iconv_t>(-1)) {
    std::fputs("vellora_cp936_tables: iconv has no CP936\n", stderr);
    return false;
  }
  std::vector<int> seen(65536);  // how many two-byte codes decode to each unit
  for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
    for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
      if (trail == 0x7F) continue;
      unsigned char out[2];
      if (ConvertTwoBytes(decode, static_cast<char>(lead), static_cast<char>(trail), out) != 2) {
        continue;
      }
      const char16_t unit = static_cast<char16_t>(out[0] | out[1] << 8);  // UTF-16LE
      if (unit == 0) continue;
      const unsigned code = lead << 8 | trail;
      t.from_gbk[code] = unit;
      if (seen[unit]++ == 0 && unit >= 0x80 && t.to_gbk[unit] == 0) {
        t.to_gbk[unit] = static_cast<std::uint16_t>(code);
      }
    }
  }
  // Where several codes decode to one character, the encoder decides which one it gets.
  for (unsigned unit = 0x80; unit < 0x10000; ++unit) {
    if (seen[unit] < 2) continue;
    unsigned char out[2];
    const std::size_t produced =
        ConvertTwoBytes(encode, static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8), out);
    if (produced == 1) t.to_gbk[unit] = out[0];
    if (produced == 2) t.to_gbk[unit] = static_cast<std::uint16_t>(out[0] << 8 | out[1]);
  }
  iconv_close(decode);
  iconv_close(encode);
  AddUserDefinedAreas(t);
  return true;
}

void WriteNumbers(std::ofstream& out, const std::uint16_t* numbers, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out << (i % 16 == 0 ? "\n   " : "") << ' ' << numbers[i] << ',';
  }
  out << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: vellora_cp936_tables OUTPUT.inc\n", stderr);
    return 2;
  }
  Tables t;
  if (!Build(t)) return 1;

  std::vector<std::uint16_t> from_gbk;
  for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
    for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
      from_gbk.push_back(t.from_gbk[lead << 8 | trail]);
    }
  }
  // The encoding table in 256-unit pages; pages without a code are left out.
  std::array<std::uint16_t, 256> page_of{};  // 0: none, n: page n - 1
  std::vector<std::uint16_t> pages;
  for (unsigned page = 0; page < 256; ++page) {
    const auto first = t.to_gbk.begin() + page * 256;
    if (std::all_of(first, first + 256, [](std::uint16_t code) { return code == 0; })) continue;
    pages.insert(pages.end(), first, first + 256);
    page_of[page] = static_cast<std::uint16_t>(pages.size() / 256);
  }

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << "// Code page 936 as glibc's iconv has it, with Windows' user-defined areas. Written by\n"
         "// vellora_cp936_tables at build time.\n\n"
         "// UTF-16 unit of each two-byte code, row by lead byte 0x81-0xFE, column by trail byte\n"
         "// 0x40-0xFE; 0: the pair maps to nothing.\n"
      << "constexpr unsigned kGbkTrails = " << kTrails << ";\n"
      << "constexpr char16_t kFromGbk[" << from_gbk.size() << "] = {";
  WriteNumbers(out, from_gbk.data(), from_gbk.size());
  out << "};\n\n// Page of kToGbkPages for the high byte of a UTF-16 unit; 0: no page, n: page n - "
         "1.\n"
      << "constexpr unsigned char kToGbkPageOf[256] = {";
  WriteNumbers(out, page_of.data(), page_of.size());
  out << "};\n\n// GBK code of each unit (< 0x100: one byte); 0: GBK has no such character.\n"
      << "constexpr std::uint16_t kToGbkPages[" << pages.size() / 256 << "][256] = {";
  for (std::size_t page = 0; page < pages.size() / 256; ++page) {
    out << (page == 0 ? "" : "\n") << "{";
    WriteNumbers(out, pages.data() + page * 256, 256);
    out << "},";
  }
  out << "};\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "vellora_cp936_tables: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
