/*
 * Checks the Text helpers that work on GBK bytes: search, repeated search, splitting, removal,
 * trimming, number parsing and byte slicing. A Text is built from UTF-8 with U or from raw GBK
 * bytes with G. Positions are 1-based byte offsets, with -1 for not found. Many cases pin down one
 * rule: a lead byte takes the next byte with it as one character, so a needle never matches
 * starting on a character's second byte.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace vellora {
namespace {

Text U(const char* utf8) { return Text::FromUtf8(utf8); }
Text G(std::string_view gbk) { return Text::FromGbk(gbk); }

TEST(TextTest, LiteralsAreGbkAndConvertedOnce) {
  EXPECT_EQ("北京"_gbk.Bytes(), "\xB1\xB1\xBE\xA9");
  // Both uses yield the same object, which is how one literal is converted only once.
  EXPECT_EQ(&"北京"_gbk, &"北京"_gbk);
  EXPECT_EQ("北京"_gbk.ToUtf8(), "北京");
}

struct FindCase {
  const char* name;
  Text text;
  Text needle;
  std::int64_t from;
  std::int64_t expected;
};

TEST(TextTest, FindText) {
  // Positions count bytes. In U("东航北京") each character is two bytes, so 北京 starts at 5. Starting
  // from 2 in U("北京A") lands on 北's second byte, moves on to 京 at 3, and finds A at 5.
  const FindCase cases[] = {
      {"first match, 1-based", G("xxAyyAzz"), G("A"), 1, 3},
      {"from a later position", G("xxAyyAzz"), G("A"), 4, 6},
      {"not found", G("xxAyy"), G("B"), 1, -1},
      {"needle longer than text", G("ab"), G("abc"), 1, -1},
      {"from beyond the end", G("abc"), G("c"), 4, -1},
      {"never on a second byte",
       G("\x81"
         "A"
         "A"),
       G("A"), 1, 3},
      {"second byte ']' is no bracket", G("\x81]]"), G("]"), 1, 3},
      // Lead bytes are 0x81 to 0xFE, as code page 936 has them.
      {"0x80 (the euro sign) is one byte",
       G("\x80"
         "AA"),
       G("A"), 1, 2},
      {"0xFF is one byte",
       G("\xFF"
         "AA"),
       G("A"), 1, 2},
      {"0xFE leads",
       G("\xFE"
         "AA"),
       G("A"), 1, 3},
      {"0x81 leads",
       G("\x81"
         "AA"),
       G("A"), 1, 3},
      {"two-byte needle on a boundary", U("东航北京"), U("北京"), 1, 5},
      {"two-byte needle across characters", G("\xB1\xB1\xBE\xA9"), G("\xB1\xBE"), 1, -1},
      {"from inside a character moves to the next", U("北京A"), G("A"), 2, 5},
      {"empty needle in a text", G("abc"), G(""), 1, 1},
      {"empty needle in the empty text", G(""), G(""), 1, -1},
      {"case-sensitive", G("abc"), G("B"), 1, -1},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(FindText(c.text, c.needle, c.from), c.expected) << c.name;
  }
}

// One searcher over one text answers every search as FindText does, in whatever order.
TEST(TextTest, TextSearcherAnswersAsFindText) {
  // Byte layout: A at 1, 北 at 2–3, 京 at 4–5, A at 6, 东 at 7–8, 航 at 9–10, A at 11 and 12, then
  // \x81 at 13 taking the final A as its second byte.
  const Text text = U("A北京A东航AA") + G("\x81"
                                          "A");
  struct Step {
    Text needle;
    std::int64_t from;
  };
  // Steps go backwards, repeat, and fall outside the text (100, 0, -5), so whatever the searcher
  // keeps between calls must never change an answer.
  const Step steps[] = {
      {G("A"), 1},  {G("A"), 2},  {G("A"), 3},   {U("东航"), 1}, {G("A"), 7},  {G("A"), 8},
      {G("A"), 12}, {G("A"), 13}, {G("A"), 14},  {G("A"), 15},   {G("A"), 2},  {U("京"), 4},
      {U("京"), 3}, {G(""), 5},   {G("A"), 100}, {G("A"), 0},    {G("A"), -5}, {G("AA"), 6},
  };
  TextSearcher searcher(text);
  for (const Step& step : steps) {
    EXPECT_EQ(searcher.Find(step.needle, step.from), FindText(text, step.needle, step.from))
        << step.needle << " from " << step.from;
  }
}

TEST(TextTest, TextPiecesStopsWhereTheLoopStops) {
  const Text text = G("a*b**c");
  TextPieces pieces(text, G("*"));
  Text piece;
  ASSERT_TRUE(pieces.Next(piece));
  EXPECT_EQ(piece, G("a"));
  ASSERT_TRUE(pieces.Next(piece));
  EXPECT_EQ(piece, G("b"));
  ASSERT_TRUE(pieces.Next(piece));
  EXPECT_EQ(piece, G(""));
  ASSERT_TRUE(pieces.Next(piece));
  EXPECT_EQ(piece, G("c"));
  // The call after the last piece returns false and leaves piece holding "c".
  EXPECT_FALSE(pieces.Next(piece));
  EXPECT_EQ(piece, G("c"));
}

TEST(TextTest, RemoveText) {
  struct Case {
    const char* name;
    Text text;
    Text needle;
    Text removed;
  };
  // Matches are taken left to right without overlap: in "aaa" the first "aa" goes and the lone
  // last "a" stays.
  const Case cases[] = {
      {"every occurrence", G("07:00&nbsp;&nbsp;T3&nbsp"), G("&nbsp"), G("07:00;;T3")},
      {"none", G("abc"), G("x"), G("abc")},
      {"empty needle", G("abc"), G(""), G("abc")},
      {"empty text", G(""), G("a"), G("")},
      {"only the needle", G("aa"), G("a"), G("")},
      {"not at a second byte",
       G("\x81"
         "AA"),
       G("A"),
       G("\x81"
         "A")},
      {"overlaps taken from the left", G("aaa"), G("aa"), G("a")},
      // A needle that ends in a lead byte: the search goes on at the next character.
      {"lone lead byte needle", G("\xB1\xB1\xB1\xB1"), G("\xB1"), G("\xB1\xB1")},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoveText(c.text, c.needle), c.removed) << c.name;
}

TEST(TextTest, TrimAndRemoveBlanks) {
  struct Case {
    const char* name;
    Text text;
    Text trimmed;
    Text removed;
  };
  // Only spaces count as blanks; tabs and line breaks are neither trimmed nor removed. In the
  // fourth case the middle bytes A1 A1 are one character's second byte and the next one's first,
  // so nothing is taken.
  const Case cases[] = {
      {"ASCII spaces", G("  a b  "), G("a b"), G("ab")},
      {"full-width spaces", U("　北　京　"), U("北　京"), U("北京")},
      {"tabs and line breaks stay", G("\ta \r\n"), G("\ta \r\n"), G("\ta\r\n")},
      {"A1 A1 inside two characters is no space", G("\xB0\xA1\xA1\xB0"), G("\xB0\xA1\xA1\xB0"),
       G("\xB0\xA1\xA1\xB0")},
      {"only blanks", U(" 　 "), G(""), G("")},
      {"empty", G(""), G(""), G("")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimBlanks(c.text), c.trimmed) << c.name;
    EXPECT_EQ(RemoveBlanks(c.text), c.removed) << c.name;
  }
}

TEST(TextTest, SplitText) {
  struct Case {
    const char* name;
    Text text;
    Text separator;
    std::vector<Text> pieces;
  };
  // A trailing separator adds no empty piece, yet a lone separator gives one. For the lone lead
  // byte case, \xB1 matches at byte 1, giving an empty piece. The next piece starts at byte 2,
  // where \xB1 and x form one character, so the next match is at byte 4 and \xB1 is left last.
  const Case cases[] = {
      {"plain", G("a*b*c"), G("*"), {G("a"), G("b"), G("c")}},
      {"empty text has no pieces", G(""), G("*"), {}},
      {"leading separator gives an empty first piece", G("*a"), G("*"), {G(""), G("a")}},
      {"adjacent separators give an empty piece", G("a**b"), G("*"), {G("a"), G(""), G("b")}},
      {"trailing separator adds no empty piece", G("a*b*"), G("*"), {G("a"), G("b")}},
      {"only a separator", G("*"), G("*"), {G("")}},
      {"no separator", G("abc"), G(","), {G("abc")}},
      {"empty separator gives the whole text", G("a,b"), G(""), {G("a,b")}},
      {"CR LF", G("a\r\nb\r\n"), G("\r\n"), {G("a"), G("b")}},
      {"multi-byte separator", U("x报价(查看)y报价(查看)"), U("报价(查看)"), {U("x"), U("y")}},
      {"lone lead byte separator",
       G("\xB1\xB1x\xB1\xB1"),
       G("\xB1"),
       {G(""), G("\xB1x"), G("\xB1")}},
      {"separator byte inside a character is not split",
       G("\x81*a*b"),
       G("*"),
       {G("\x81*a"), G("b")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitText(c.text, c.separator), c.pieces) << c.name;
  }
}

std::string Repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(TextTest, TextToNumber) {
  struct Case {
    const char* name;
    Text text;
    double number;
    std::int32_t integer;
  };
  // TextToInt drops the fraction toward zero (-2.7 gives -2) and saturates at the 32-bit maximum,
  // while TextToNumber keeps the whole value. Text after the number is ignored, no digits give 0,
  // and a leading point still reads, so .5 gives 0.5.
  const Case cases[] = {
      {"integer", G("5"), 5, 5},
      {"fraction", G("2.9"), 2.9, 2},
      {"leading blanks", U(" 　10"), 10, 10},
      {"full-width digits and point", U("１２．５"), 12.5, 12},
      {"negative", G("-3"), -3, -3},
      {"negative fraction drops toward zero", G("-2.7"), -2.7, -2},
      {"trailing text ignored", G("560(rmb)"), 560, 560},
      {"no number", G("abc"), 0, 0},
      {"empty", G(""), 0, 0},
      {"sign alone", G("-"), 0, 0},
      {"point then digits", G(".5"), 0.5, 0},
      {"beyond 32 bits saturates", G("99999999999"), 99999999999.0, 2147483647},
      // No number is longer than 401 characters: reading stops there, in either width.
      {"read no further than a number goes", G(Repeated("0", 401) + "5"), 0, 0},
      {"full-width no further either", G(Repeated("\xA3\xB0", 401) + "\xA3\xB5"), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.number) << c.name;
    EXPECT_EQ(TextToInt(c.text), c.integer) << c.name;
  }
}

TEST(TextTest, BytePieces) {
  // Counts are in bytes and clipped to the text, so asking for more than there is returns the
  // whole text.
  EXPECT_EQ(RightBytes(G("0011"), 2), G("11"));
  EXPECT_EQ(RightBytes(G("1"), 2), G("1"));
  EXPECT_EQ(LeftBytes(G("abc"), 5), G("abc"));
  // MidBytes starts at a 1-based byte: from 2 for 3 gives bcd, a start of 0 gives nothing, and
  // from 3 for 9 gives only c.
  EXPECT_EQ(MidBytes(G("abcdef"), 2, 3), G("bcd"));
  EXPECT_EQ(MidBytes(G("abc"), 0, 2), G(""));
  EXPECT_EQ(MidBytes(G("abc"), 3, 9), G("c"));
}

}  // namespace
}  // namespace vellora
