/*
 * Checks the encoding of code points as UTF-8 and the lookup of entity names, first on chosen
 * examples and then on the whole table. The exhaustive test includes the table's data directly,
 * rebuilds each name from its packed form and requires entityToRune and entityToUtf8 to agree with
 * the stored code point. The examples cover what that walk cannot: names that are not in the
 * table, and values that no name has.
 */
#include "html/entities.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "html/entity_table.inc"

namespace scrap {
namespace {

// The values sit on both sides of each change of length: 0x7F takes one byte and 0x80 two, 0xFFFF
// three and 0x10000 four, up to six bytes for 0x7FFFFFFF. Surrogates and values above 0x10FFFF are
// encoded by the same scheme instead of being refused. The zero row builds its string by count,
// since a literal would end at the null byte and compare as empty.
TEST(ToUtf8, EncodesEveryLengthAndNothingForNegativeValues) {
  struct Case {
    int32_t cp;
    std::string bytes;
  } cases[] = {
      {0, std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD800, "\xED\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, "\xF4\x90\x80\x80"},
      {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
      {0x200000, "\xF8\x88\x80\x80\x80"},
      {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
      {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
      {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
      {-1, ""},
      {INT32_MIN, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUTF8(c.cp), c.bytes) << c.cp;
    // Starting from a non-empty string shows that addUtf8 appends rather than assigns, and that a
    // negative value leaves the string as it was.
    std::string appended = "x";
    addUtf8(appended, c.cp);
    EXPECT_EQ(appended, "x" + c.bytes) << c.cp;
  }
}

// A name must match byte for byte, without the ampersand or the semicolon. Case counts: amp and
// AMP are separate entries, and Amp is none. Some names that HTML defines, such as nvlt and fjlig,
// are absent and give an empty string like any unknown name. The 31-letter name with an X added
// checks a name that is longer than a real one and starts with it.
TEST(EntityToUtf8, DecodesNamesExactlyAsWritten) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"nbsp", "\xC2\xA0"},
      {"euro", "\xE2\x82\xAC"},
      {"zopf", "\xF0\x9D\x95\xAB"},
      {"NewLine", "\n"},
      {"Tab", "\t"},
      {"amp", "&"},
      {"AMP", "&"},
      {"Amp", ""},
      {"Uuml", "\xC3\x9C"},
      {"uuml", "\xC3\xBC"},
      {"race", "\xE2\xA7\x9A"},
      {"bsolhsub", ""},
      {"UnderBar", ""},
      {"lowbar", "_"},
      {"nvlt", ""},
      {"fjlig", ""},
      {"nosuchname", ""},
      {"nbsp;", ""},
      {"&nbsp", ""},
      {"", ""},
      {"n", ""},
      {"CounterClockwiseContourIntegral", "\xE2\x88\xB3"},
      {"CounterClockwiseContourIntegralX", ""},
      {"lang", "\xE2\x9F\xA8"},
      {"rang", "\xE2\x9F\xA9"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(entityToUtf8(c.name), c.bytes) << c.name;
}

// Zero can mean "not found" because no entry has that code point; the table test below finds 0x9
// to be the smallest.
TEST(EntityToRune, GivesTheCodePointOrZero) {
  EXPECT_EQ(entityToRune("lt"), 0x3C);
  EXPECT_EQ(entityToRune("LT"), 0x3C);
  EXPECT_EQ(entityToRune("DD"), 0x2145);
  EXPECT_EQ(entityToRune("shy"), 0xAD);
  EXPECT_EQ(entityToRune("hellip"), 0x2026);
  EXPECT_EQ(entityToRune("zwj"), 0x200D);
  EXPECT_EQ(entityToRune("race"), 0x29DA);
  EXPECT_EQ(entityToRune("ohm"), 0x3A9);
  EXPECT_EQ(entityToRune("Amp"), 0);
  EXPECT_EQ(entityToRune("a"), 0);
}

TEST(EntityTable, EveryEntryIsFoundByItsNameAndDecodesToItsCodePoint) {
  using namespace entity_table;
  std::vector<std::string> names;
  for (int length = 0; length <= kMaxNameLength; ++length) {
    // Names of one length lie back to back without separators, so the position in the bucket times
    // the length gives the offset: the third name of length 4 starts 8 bytes into its block.
    // Collecting them in index order lines names[i] up with kCodePoints[i], which the loop below
    // relies on.
    for (int i = kBucketStart[length]; i < kBucketStart[length + 1]; ++i)
      names.emplace_back(kNames + kNameOffset[length] + (i - kBucketStart[length]) * length, length);
  }
  // ASSERT, because with a wrong count the comparisons by index below would mean little.
  ASSERT_EQ(names.size(), 2031u);
  std::set<int32_t> distinct;
  int aboveBmp = 0;
  std::set<std::string> ascii;
  for (size_t i = 0; i < names.size(); ++i) {
    int32_t cp = entityToRune(names[i]);
    ASSERT_EQ(cp, kCodePoints[i]) << names[i];
    ASSERT_EQ(entityToUtf8(names[i]), toUTF8(cp)) << names[i];
    distinct.insert(cp);
    if (cp > 0xFFFF) ++aboveBmp;
    if (cp < 0x80) ascii.insert(names[i]);
  }
  EXPECT_EQ(aboveBmp, 133);
  // The set is sorted, so its two ends are the smallest and the largest code point in the table.
  EXPECT_EQ(*distinct.begin(), 0x9);
  EXPECT_EQ(*distinct.rbegin(), 0x1D56B);
  // Comparing the whole set catches an extra ASCII name as well as a missing one.
  EXPECT_EQ(ascii, (std::set<std::string>{"Tab",
                                          "NewLine",
                                          "excl",
                                          "quot",
                                          "QUOT",
                                          "num",
                                          "dollar",
                                          "percnt",
                                          "amp",
                                          "AMP",
                                          "apos",
                                          "lpar",
                                          "rpar",
                                          "ast",
                                          "midast",
                                          "plus",
                                          "comma",
                                          "period",
                                          "sol",
                                          "colon",
                                          "semi",
                                          "lt",
                                          "LT",
                                          "equals",
                                          "gt",
                                          "GT",
                                          "quest",
                                          "commat",
                                          "lsqb",
                                          "lbrack",
                                          "bsol",
                                          "rsqb",
                                          "rbrack",
                                          "Hat",
                                          "lowbar",
                                          "grave",
                                          "DiacriticalGrave",
                                          "lcub",
                                          "lbrace",
                                          "verbar",
                                          "vert",
                                          "VerticalLine",
                                          "rcub",
                                          "rbrace"}));
}

// Several names may lead to one code point, so the table can't be turned around to get a unique
// name from a code point.
TEST(EntityTable, SeveralNamesShareOneCodePoint) {
  for (const char* name : {"TildeTilde", "ap", "approx", "asymp", "thickapprox", "thkap"})
    EXPECT_EQ(entityToRune(name), 0x2248) << name;
  for (const char* name : {"NegativeMediumSpace", "NegativeThickSpace", "NegativeThinSpace",
                           "NegativeVeryThinSpace", "ZeroWidthSpace"})
    EXPECT_EQ(entityToRune(name), 0x200B) << name;
}

}  // namespace
}  // namespace scrap
