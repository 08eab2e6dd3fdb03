/*
 * Runs the INI functions against real files and compares the exact bytes each call leaves on disk.
 * Every case gets a fresh TempDir holding one data.dat, and every name and value passes through G
 * so it is built from GBK bytes. A table-driven test covers reading, listing, writing and
 * deleting. Further tests cover names that are refused or accepted, UTF-8 files, replacing and
 * editing whole sections, files changed between reads, a path that cannot be read, concurrent
 * writers and damaged input.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <thread>

#include "platform/safe_file.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Builds Text from raw GBK bytes, so the tables can spell non-ASCII names as plain byte strings.
Text G(std::string_view gbk) { return Text::FromGbk(gbk); }

// Picks the single call the Cases loop makes for a row.
enum class Op { kRead, kWrite, kDelete, kList };

// One row gives the file before, one call and its arguments, and the expected return and file
// after. Fields the call does not use stay empty; for example, a read ignores value, and a write
// expects result "".
struct IniCase {
  const char* name;
  std::optional<std::string> before;  // nullopt: no file
  Op op;
  std::string section;
  std::string key;
  std::string value;
  std::string result;                // read value, or section names joined by "|"
  std::optional<std::string> after;  // nullopt: the file is as before
};

// Puts '|' only between names: {"b","a"} gives "b|a", and an empty list gives "", which is the
// result a list row with no sections expects.
std::string Join(const std::vector<Text>& names) {
  std::string out;
  for (const Text& name : names) out += (out.empty() ? "" : "|") + name.Bytes();
  return out;
}

// 出发城市 and 北京 in GBK, and a section name whose second byte is "]".
#define CITY_KEY "\xB3\xF6\xB7\xA2\xB3\xC7\xCA\xD0"
#define BEIJING "\xB1\xB1\xBE\xA9"
// Split into adjacent literals because 'A' and 'a' are hex digits: "\x81A" written as one literal
// would be a single escape, not two bytes. The bytes pair as 0x81 ']', 0x81 '[', 'A', 0x81 'a'.
#define BRACKET_NAME \
  "\x81]\x81["       \
  "A\x81"            \
  "a"

// Rows check one rule each. For example, "first of duplicate sections" expects an empty read for
// j, because only the first [a] is searched even though the later [A] holds j=3. The "sections in
// file order" row drops the key before any header, the comment, the empty [] and the duplicate
// [B].
const IniCase kCases[] = {
    // Reading
    {"missing file reads empty", std::nullopt, Op::kRead, "s", "k", "", "", std::nullopt},
    {"missing section", "[a]\r\nk=1\r\n", Op::kRead, "b", "k", "", "", std::nullopt},
    {"missing key", "[a]\r\nk=1\r\n", Op::kRead, "a", "j", "", "", std::nullopt},
    {"GBK key and value", "[0111090503]\r\n" CITY_KEY "=" BEIJING "\r\n", Op::kRead, "0111090503",
     CITY_KEY, "", BEIJING, std::nullopt},
    {"LF and lone CR endings", "[a]\nx=1\r[b]\ry=2\n", Op::kRead, "b", "y", "", "2", std::nullopt},
    {"no final line ending", "[a]\r\nk=v", Op::kRead, "a", "k", "", "v", std::nullopt},
    {"blanks around key and value", "  [ a ]  \r\n\t k \t=  v w \t\r\n", Op::kRead, "a", "k", "",
     "v w", std::nullopt},
    {"double quotes stripped", "[a]\r\nk=\" v \"\r\n", Op::kRead, "a", "k", "", " v ",
     std::nullopt},
    {"single quotes stripped", "[a]\r\nk='v'\r\n", Op::kRead, "a", "k", "", "v", std::nullopt},
    {"unmatched quotes kept", "[a]\r\nk=\"v'\r\n", Op::kRead, "a", "k", "", "\"v'", std::nullopt},
    {"case of ASCII names ignored", "[Abc]\r\nKey=1\r\n", Op::kRead, "aBC", "kEY", "", "1",
     std::nullopt},
    {"second-byte letters compared exactly",
     "[\x81"
     "A]\r\nk=1\r\n",
     Op::kRead,
     "\x81"
     "a",
     "k", "", "", std::nullopt},
    {"value may hold '='", "[a]\r\nk=x=y\r\n", Op::kRead, "a", "k", "", "x=y", std::nullopt},
    {"first of duplicate keys", "[a]\r\nk=1\r\nk=2\r\n", Op::kRead, "a", "k", "", "1",
     std::nullopt},
    {"first of duplicate sections", "[a]\r\nk=1\r\n[A]\r\nk=2\r\nj=3\r\n", Op::kRead, "a", "j", "",
     "", std::nullopt},
    {"comment is no key", "[a]\r\n;k=1\r\n", Op::kRead, "a", ";k", "", "", std::nullopt},
    {"header without ']' is no header", "[a]\r\n[b\r\nk=1\r\n", Op::kRead, "a", "k", "", "1",
     std::nullopt},
    {"name with second bytes ']' and '['", "[" BRACKET_NAME "]\r\nk=1\r\n", Op::kRead, BRACKET_NAME,
     "k", "", "1", std::nullopt},
    {"UTF-8 with a byte order mark", "\xEF\xBB\xBF[a]\r\nk=\xE5\x8C\x97\xE4\xBA\xAC\r\n", Op::kRead,
     "a", "k", "", BEIJING, std::nullopt},
    // Listing
    {"sections in file order", "x=1\r\n[b]\r\n[a]\r\n;[c]\r\n[]\r\n[B]\r\n[" BRACKET_NAME "]\r\n",
     Op::kList, "", "", "", "b|a|" BRACKET_NAME, std::nullopt},
    {"no file lists nothing", std::nullopt, Op::kList, "", "", "", "", std::nullopt},
    // Writing
    {"new file is GBK with CRLF", std::nullopt, Op::kWrite, "0111090503", CITY_KEY, BEIJING, "",
     "[0111090503]\r\n" CITY_KEY "=" BEIJING "\r\n"},
    {"value replaced in place, name spelling kept", "[a]\r\nKey = 1\r\nz=2\r\n", Op::kWrite, "A",
     "key", "9", "", "[a]\r\nKey=9\r\nz=2\r\n"},
    {"new key after the section's last line", "[a]\r\nk=1\r\n\r\n[b]\r\nj=2\r\n", Op::kWrite, "a",
     "n", "3", "", "[a]\r\nk=1\r\nn=3\r\n\r\n[b]\r\nj=2\r\n"},
    {"new section at the end, after a missing final newline", "[a]\r\nk=1", Op::kWrite, "b", "k",
     "2", "", "[a]\r\nk=1\r\n[b]\r\nk=2\r\n"},
    {"other lines keep their bytes, endings become CRLF",
     "junk \x01\xFF\n;c\n[a]\nk=1\n\n[" BRACKET_NAME "]\nk=2\n", Op::kWrite, BRACKET_NAME, "k", "3",
     "", "junk \x01\xFF\r\n;c\r\n[a]\r\nk=1\r\n\r\n[" BRACKET_NAME "]\r\nk=3\r\n"},
    {"UTF-8 file stays UTF-8", "\xEF\xBB\xBF[a]\r\nk=1\r\n", Op::kWrite, "a", "j", BEIJING, "",
     "\xEF\xBB\xBF[a]\r\nk=1\r\nj=\xE5\x8C\x97\xE4\xBA\xAC\r\n"},
    // 😀 and 한 are characters GBK cannot hold: lines the write does not touch keep them.
    {"UTF-8 lines GBK cannot hold stay", "\xEF\xBB\xBF[a]\nk=😀\n;한\n[b]\nx=1", Op::kWrite, "b",
     "x", "2", "", "\xEF\xBB\xBF[a]\r\nk=😀\r\n;한\r\n[b]\r\nx=2\r\n"},
    {"UTF-8 key keeps its spelling", "\xEF\xBB\xBF[a]\r\n k😀 = 1\r\n", Op::kWrite, "a", "k?", "2",
     "", "\xEF\xBB\xBF[a]\r\nk😀=2\r\n"},
    // Deleting
    {"delete a section and its keys", "[a]\r\nk=1\r\n[b]\r\nk=2\r\n[c]\r\n", Op::kDelete, "B", "",
     "", "", "[a]\r\nk=1\r\n[c]\r\n"},
    {"delete removes duplicates too", "[a]\r\nk=1\r\n[b]\r\n[A]\r\nk=2\r\n", Op::kDelete, "a", "",
     "", "", "[b]\r\n"},
    {"delete a missing section changes nothing", "[a]\nk=1", Op::kDelete, "b", "", "", "",
     std::nullopt},
    // Comment lines inside a deleted section stay, in the section before it.
    {"delete keeps the section's comments", "[a]\r\nk=1\r\n[b]\r\n;note\r\nk=2\r\n  ;in\r\n[c]\r\n",
     Op::kDelete, "b", "", "", "", "[a]\r\nk=1\r\n;note\r\n  ;in\r\n[c]\r\n"},
    {"delete takes blank and other lines", "[a]\r\n[b]\r\nk=2\r\n\r\njunk\r\n[x\r\n[c]\r\n",
     Op::kDelete, "b", "", "", "", "[a]\r\n[c]\r\n"},
    {"delete keeps the comments of every duplicate", "[b]\r\n;1\r\n[a]\r\n[B]\r\n;2\r\nk=1\r\n",
     Op::kDelete, "b", "", "", "", ";1\r\n[a]\r\n;2\r\n"},
    {"delete a section of comments only", "[a]\r\n[b]\r\n;x", Op::kDelete, "b", "", "", "",
     "[a]\r\n;x\r\n"},
    {"delete on a missing file creates none", std::nullopt, Op::kDelete, "b", "", "", "",
     std::nullopt},
};

// Write and delete return an error code that is false on success, hence EXPECT_FALSE. They leave
// result empty, so the result check only matters for read and list rows.
TEST(IniTest, Cases) {
  for (const IniCase& c : kCases) {
    TempDir dir;
    // Each row gets its own directory, so no row sees a file an earlier row left behind.
    const auto path = dir / "data.dat";
    if (c.before) WriteBytes(path, *c.before);
    std::string result;
    switch (c.op) {
      case Op::kRead:
        result = ReadIniKey(path, G(c.section), G(c.key)).Bytes();
        break;
      case Op::kList:
        result = Join(ListIniSections(path));
        break;
      case Op::kWrite:
        EXPECT_FALSE(WriteIniKey(path, G(c.section), G(c.key), G(c.value))) << c.name;
        break;
      case Op::kDelete:
        EXPECT_FALSE(DeleteIniSection(path, G(c.section))) << c.name;
        break;
    }
    EXPECT_EQ(result, c.result) << c.name;
    // There are three outcomes. If after is given, the file must hold exactly those bytes.
    // Otherwise the file must still hold the before bytes. With no before either, no file may
    // exist, so a read, list or delete on a missing file must not create one.
    if (c.after) {
      EXPECT_EQ(ReadBytes(path), *c.after) << c.name;
    } else if (c.before) {
      EXPECT_EQ(ReadBytes(path), *c.before) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    }
  }
}

// Writes whose names would not read back as themselves, or whose value would start a line of its
// own: refused, the file untouched.
struct RefusedWrite {
  const char* name;
  std::string section;
  std::string key;
  std::string value;
};

// "\xB1\xB1\xB1" is one two-byte character followed by a lone lead byte, so the check must pair
// bytes from the start and cannot just look at the last byte. "[k" with value "]" would write the
// line "[k=]", which reads back as a section header rather than a key.
const RefusedWrite kRefusedWrites[] = {
    {"empty section", "", "k", "v"},
    {"section ending in a lead byte", "\xB1", "k", "v"},
    {"section ending in a lead byte after a character", "\xB1\xB1\xB1", "k", "v"},
    {"section with a leading blank", " a", "k", "v"},
    {"section with a trailing tab", "a\t", "k", "v"},
    {"section with CR", "a\rb", "k", "v"},
    {"section with LF", "a\nb", "k", "v"},
    {"section with NUL", std::string("a\0b", 3), "k", "v"},
    {"empty key", "a", "", "v"},
    {"key holding '='", "a", "k=x", "v"},
    {"key starting with ';'", "a", ";k", "v"},
    {"key starting with '['", "a", "[k", "]"},
    {"key with a trailing blank", "a", "k ", "v"},
    {"key with a leading tab", "a", "\tk", "v"},
    {"key ending in a lead byte", "a", "k\xB1", "v"},
    {"key with LF", "a", "k\nx", "v"},
    {"value planting a section", "a", "k", "x\r\n[evil]\r\ny=1"},
    {"value with a lone CR", "a", "k", "x\ry"},
    {"value with a lone LF", "a", "k", "x\ny"},
};

TEST(IniTest, WritesThatWouldNotReadBackAreRefused) {
  const std::string before = "[a]\r\nk=1\r\n";
  // A fresh directory and the same before bytes for each row, so one refusal cannot hide behind an
  // earlier row's changes.
  for (const RefusedWrite& c : kRefusedWrites) {
    TempDir dir;
    const auto path = dir / "data.dat";
    WriteBytes(path, before);
    EXPECT_EQ(WriteIniKey(path, G(c.section), G(c.key), G(c.value)), std::errc::invalid_argument)
        << c.name;
    EXPECT_EQ(ReadBytes(path), before) << c.name;
    // With other keys in the same write, none lands; without a file, none is made.
    EXPECT_EQ(WriteIniKeys(path, G(c.section), {{G("ok"), G("1")}, {G(c.key), G(c.value)}}),
              std::errc::invalid_argument)
        << c.name;
    EXPECT_EQ(ReadBytes(path), before) << c.name;
    std::filesystem::remove(path);
    // Without a file the write still fails: EXPECT_TRUE holds because the returned error code is
    // non-zero. The next line checks that no empty file is left behind.
    EXPECT_TRUE(WriteIniKey(path, G(c.section), G(c.key), G(c.value))) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
  }
}

// A UTF-8 file holds characters: a name with bytes GBK maps to none would come back as "?", a
// section or key other than the one written, so there it is refused (a GBK file takes it).
TEST(IniTest, AUtf8FileRefusesNamesItCannotHold) {
  struct Case {
    const char* name;
    std::string section;
    std::string key;
  };
  // Each name is a byte sequence the test says GBK cannot turn into a character. In a UTF-8 file
  // such a name would read back as '?', so it is refused. The GBK rows in the Cases table take
  // comparable bytes unchanged.
  const Case cases[] = {
      {"lead byte before a byte that is no second byte", "\x81\x30", "k"},
      {"pair that maps to nothing", "\xD7\xFA", "k"},
      {"0xFF in a key", "a", "k\xFF"},
  };
  const std::string before = "\xEF\xBB\xBF[a]\r\nk=1\r\n";
  for (const Case& c : cases) {
    TempDir dir;
    const auto path = dir / "data.dat";
    WriteBytes(path, before);
    EXPECT_EQ(WriteIniKeys(path, G(c.section), {{G("ok"), G("1")}, {G(c.key), G("v")}}),
              std::errc::invalid_argument)
        << c.name;
    EXPECT_EQ(ReadBytes(path), before) << c.name;
  }
  TempDir dir;
  WriteBytes(dir / "data.dat", before);
  // 0x80 in the section name has a UTF-8 form, so the write succeeds. The value's 0xFF has none
  // and is stored as '?': only names must read back as themselves, values are not refused.
  EXPECT_FALSE(WriteIniKey(dir / "data.dat", G("a\x80"), G("k"), G("\xFF")));
  EXPECT_EQ(ReadBytes(dir / "data.dat"), before + "[a\xE2\x82\xAC]\r\nk=?\r\n");
}

// Names at the edge of the rules that do read back: written, listed and read as themselves.
TEST(IniTest, OddNamesThatReadBackAreWritten) {
  struct Case {
    const char* name;
    std::string section;
    std::string key;
  };
  // Each row sits just inside a rule that a row of kRefusedWrites breaks. For example, "\xB1]"
  // ends in a complete character whose second byte is ']', while "\xB1" alone is refused.
  const Case cases[] = {
      {"']' inside a section name", "a]b", "k"},
      {"section name of ']' alone", "]", "k"},
      {"section name starting with '['", "[a", "k"},
      {"second byte ']' at the end", "\xB1]", "k"},
      {"blanks inside", "a b", "k \tx"},
      {"';' and '[' inside a key", "a", "k;[x"},
      {"full-width blank at the end", "a\xA1\xA1", "k\xA1\xA1"},
      {"0x80 and 0xFF stand alone", "a\x80", "k\xFF"},
      {"whole Chinese names", BEIJING, CITY_KEY},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto path = dir / "data.dat";
    WriteBytes(path, "[x]\r\ny=1\r\n");
    // The second write must find the line the first one made. A duplicate key line would make the
    // read below return "v", since reads take the first duplicate.
    ASSERT_FALSE(WriteIniKey(path, G(c.section), G(c.key), G("v"))) << c.name;
    ASSERT_FALSE(WriteIniKey(path, G(c.section), G(c.key), G("w"))) << c.name;
    // Exactly one new section is listed, so the second write did not add a second header.
    EXPECT_EQ(Join(ListIniSections(path)), "x|" + c.section) << c.name;
    EXPECT_EQ(ReadIniKey(path, G(c.section), G(c.key)), G("w")) << c.name;
    // The section that was already there must be unchanged by writes to the odd names.
    EXPECT_EQ(ReadIniKey(path, G("x"), G("y")), G("1")) << c.name;
  }
}

// data.dat as the Windows program writes it: GBK, CRLF, five keys per route.
constexpr std::string_view kWindowsFile =
    "[0111090503]\r\n"
    "\xB3\xF6\xB7\xA2\xB3\xC7\xCA\xD0=\xC7\xE0\xB5\xBA\r\n"   // 出发城市=青岛
    "\xB5\xBD\xB4\xEF\xB3\xC7\xCA\xD0=\xB3\xC9\xB6\xBC\r\n"   // 到达城市=成都
    "\xB3\xF6\xB7\xA2\xC8\xD5\xC6\xDA=2013-01-15\r\n"         // 出发日期
    "\xD0\xC4\xC0\xED\xBC\xDB\xCE\xBB=500\r\n"                // 心理价位
    "\xCC\xE1\xCA\xBE\xB7\xBD\xCA\xBD=\xC6\xF8\xC5\xDD\r\n";  // 提示方式=气泡

// Writing back the value the file already holds must reproduce the Windows bytes exactly: the same
// encoding, the same CRLF endings and no added lines.
TEST(IniTest, AWindowsFileLoadsUnchangedAndARewriteKeepsItsBytes) {
  TempDir dir;
  const auto path = dir / "data.dat";
  WriteBytes(path, kWindowsFile);
  EXPECT_EQ(Join(ListIniSections(path)), "0111090503");
  EXPECT_EQ(ReadIniKey(path, G("0111090503"), "到达城市"_gbk), "成都"_gbk);
  ASSERT_FALSE(WriteIniKey(path, G("0111090503"), "心理价位"_gbk, G("500")));
  EXPECT_EQ(ReadBytes(path), kWindowsFile);
}

// ReplaceIniSection swaps [Notify]'s keys for the given set in place. The "; mine" comment stays,
// url2 and every go away, and the other sections keep their bytes.
TEST(IniTest, AReplacedSectionHoldsExactlyItsNewKeysInPlace) {
  TempDir dir;
  const auto path = dir / "settings.dat";
  WriteBytes(path, "[Alert]\r\nonly_on_news=1\r\n[Notify]\r\n; mine\r\nurl1=a://1\r\nurl2=b://2\r\n"
                   "every=1\r\n[Search]\r\nspread=1\r\n");
  ::chmod(path.c_str(), 0644);
  ASSERT_FALSE(ReplaceIniSection(path, G("notify"), {{G("url1"), G("c://3")}},
                                 IniAccess::kOwnerOnly));
  EXPECT_EQ(ReadBytes(path),
            "[Alert]\r\nonly_on_news=1\r\n[Notify]\r\n; mine\r\nurl1=c://3\r\n[Search]\r\n"
            "spread=1\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  // A missing section is appended; a bad key changes nothing.
  ASSERT_FALSE(ReplaceIniSection(path, G("New"), {{G("k"), G("v")}}));
  EXPECT_EQ(ReadIniKey(path, G("New"), G("k")), G("v"));
  EXPECT_TRUE(ReplaceIniSection(path, G("Notify"), {{G("a=b"), G("v")}}));
  EXPECT_EQ(ReadIniKey(path, G("Notify"), G("url1")), G("c://3"));
}

TEST(IniTest, EditedKeysAreSetInPlaceOrRemovedAndAMissingSectionIsNotMade) {
  TempDir dir;
  const auto path = dir / "data.dat";
  WriteBytes(path, "[a]\r\nk1=1\r\nk2=2\r\nK2=dup\r\nk3=3\r\n[b]\r\nk2=b\r\n");
  // nullopt removes the key, and every case-insensitive duplicate with it, so k2 and K2 both go.
  // Removing the missing k5 does nothing. The new k4 goes after [a]'s last line, and [b]'s k2 is
  // untouched.
  ASSERT_FALSE(EditIniSectionKeys(path, G("A"), {{G("k1"), G("one")},
                                                  {G("k2"), std::nullopt},
                                                  {G("k4"), G("four")},
                                                  {G("k5"), std::nullopt}}));
  EXPECT_EQ(ReadBytes(path), "[a]\r\nk1=one\r\nk3=3\r\nk4=four\r\n[b]\r\nk2=b\r\n");
  // A deleted section stays deleted; a bad name or value changes nothing.
  EXPECT_EQ(EditIniSectionKeys(path, G("gone"), {{G("k"), G("v")}}),
            std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(EditIniSectionKeys(path, G("a"), {{G("k"), G("v\r\nx=y")}}),
            std::make_error_code(std::errc::invalid_argument));
  EXPECT_EQ(ReadBytes(path), "[a]\r\nk1=one\r\nk3=3\r\nk4=four\r\n[b]\r\nk2=b\r\n");
}

TEST(IniTest, AFileChangedBehindTheCacheReadsFresh) {
  TempDir dir;
  const auto path = dir / "data.dat";
  // Same size, same second, written in place: only the bytes tell the versions apart.
  for (int round = 0; round < 50; ++round) {
    // round % 10 keeps every value one digit long, so each version of the file has the same size.
    const std::string value = std::to_string(round % 10);
    WriteBytes(path, "[a]\r\nk=" + value + "\r\n");
    ASSERT_EQ(ReadIniKey(path, G("a"), G("k")), G(value)) << round;
  }
  std::filesystem::remove(path);
  // Once the file is removed, a read must give "" rather than the last cached value.
  EXPECT_EQ(ReadIniKey(path, G("a"), G("k")), G(""));
}

TEST(IniTest, AFileThatCannotBeReadIsNeverReplaced) {
  TempDir dir;
  const auto path = dir / "data.dat";
  // A directory at the path makes the read fail rather than report a missing file. The write must
  // then fail, not replace the directory with a new file.
  std::filesystem::create_directory(path);  // exists, but no file can be read there
  EXPECT_TRUE(WriteIniKey(path, G("a"), G("k"), G("1")));
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

// Four threads each write 25 keys into their own section, at the same time. All 100 must read
// back, so no writer may lose a key another writer added in between. For example, thread 2, key 7
// expects "207".
TEST(IniTest, ConcurrentWritersKeepEachOthersKeys) {
  TempDir dir;
  const auto path = dir / "data.dat";
  constexpr int kThreads = 4;
  constexpr int kKeys = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k) {
        WriteIniKey(path, G("s" + std::to_string(t)), G("k" + std::to_string(k)),
                    G(std::to_string(t * 100 + k)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      EXPECT_EQ(ReadIniKey(path, G("s" + std::to_string(t)), G("k" + std::to_string(k))),
                G(std::to_string(t * 100 + k)));
    }
  }
}

TEST(IniTest, BadInputKeepsEveryReadableSection) {
  TempDir dir;
  const auto path = dir / "data.dat";
  std::string bytes = "\xEF\xBB\xBF";  // a UTF-8 mark on a file that is not UTF-8
  bytes += "garbage line\r\n[r1]\r\nk=1\r\n";
  // The explicit length of 14 keeps the leading NUL, which a plain literal would end at: five
  // control or high bytes, " binary" (7 bytes), then CRLF.
  bytes += std::string("\0\x01\x02\xFE\xFF binary\r\n", 14);
  bytes += "[r2]\r\nk=" + std::string(10 * 1024 * 1024, 'x') + "\r\n";
  // "==", a lone "[" and a lone "]" are neither keys that are looked up nor section headers. [r4]
  // ends its last line with a lead byte and no line ending.
  bytes += "[r3]\r\nk=3\r\n==\r\n[\r\n]\r\n[r4]\nk=4\xB1";  // lone lead byte, no newline
  WriteBytes(path, bytes);
  // The UTF-8 mark on non-UTF-8 bytes, the binary line and the 10 MiB value must not hide any
  // section.
  EXPECT_EQ(Join(ListIniSections(path)), "r1|r2|r3|r4");
  EXPECT_EQ(ReadIniKey(path, G("r3"), G("k")), G("3"));
  EXPECT_EQ(ReadIniKey(path, G("r2"), G("k")).Size(), 10u * 1024 * 1024);
  ASSERT_FALSE(DeleteIniSection(path, G("r3")));
  ASSERT_FALSE(WriteIniKey(path, G("r5"), G("k"), G("5")));
  EXPECT_EQ(Join(ListIniSections(path)), "r1|r2|r4|r5");
  EXPECT_EQ(ReadIniKey(path, G("r1"), G("k")), G("1"));
  EXPECT_EQ(ReadIniKey(path, G("r2"), G("k")).Size(), 10u * 1024 * 1024);
  // After the delete and the write, the lone lead byte in r4's value reads back as '?'.
  EXPECT_EQ(ReadIniKey(path, G("r4"), G("k")), G("4?"));
}

}  // namespace
}  // namespace vellora
