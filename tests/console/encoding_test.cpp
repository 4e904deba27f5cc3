// The output encoding chosen from the locale's codeset, and the bytes each choice writes.
#include "console/encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace synova::test {
namespace {

// Every non-ASCII character the program writes, in UTF-8.
constexpr std::string_view glyphs = "\u00BB\u00DF\u03B5\u250C\u2500\u2510\u2502\u2514\u2518";

struct kind_case {
  std::string_view codeset;
  encoding_kind kind;
};

const kind_case kind_cases[] = {
    {"UTF-8", encoding_kind::utf8},
    {"utf8", encoding_kind::utf8},              // spelt as some systems do
    {"ANSI_X3.4-1968", encoding_kind::utf8},    // the C locale's ASCII: UTF-8 is written
    {"IBM437", encoding_kind::cp437},
    {"CP437", encoding_kind::cp437},
    {"ISO-8859-1", encoding_kind::converted},
    {"KOI8-R", encoding_kind::converted},
    {"NO-SUCH-CODESET-7", encoding_kind::utf8},  // unknown to iconv: written unchanged
};

TEST(OutputEncoding, ChosenFromTheCodeset) {
  for (const kind_case& row : kind_cases) {
    SCOPED_TRACE(row.codeset);
    output_encoding encoding(row.codeset);
    EXPECT_EQ(encoding.kind(), row.kind);
  }
}

TEST(OutputEncoding, Utf8AndAsciiWriteTheTextUnchanged) {
  const std::string text = std::string("\nOld ") + std::string(glyphs) + " = 0.5\xFF\xC3";
  for (const std::string_view codeset : {"UTF-8", "ANSI_X3.4-1968"}) {
    output_encoding encoding(codeset);
    EXPECT_EQ(encoding.encode(text), text) << codeset;
  }
}

struct cp437_case {
  std::string_view utf8;
  std::string_view bytes;
};

const cp437_case cp437_cases[] = {
    {"\u00BB", "\xAF"},  // » ends a prompt
    {"\u00DF", "\xE1"},  // ß, the learning rate
    {"\u03B5", "\xEE"},  // ε, the tolerance
    {"\u250C", "\xDA"},  // the banner's corners and lines
    {"\u2500", "\xC4"},
    {"\u2510", "\xBF"},
    {"\u2502", "\xB3"},
    {"\u2514", "\xC0"},
    {"\u2518", "\xD9"},
    {"plain ASCII\n", "plain ASCII\n"},
    {"\u00E9", "\u00E9"},  // not a glyph of the program: its bytes unchanged
    {"\nOld \u00DF = 0.5   New \u00DF = ", "\nOld \xE1 = 0.5   New \xE1 = "},
    {"Correct value \u00BB", "Correct value \xAF"},
};

TEST(OutputEncoding, CodePage437WritesTheGlyphsAsSingleBytes) {
  output_encoding encoding("IBM437");
  for (const cp437_case& row : cp437_cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(row.utf8)));
    EXPECT_EQ(encoding.encode(row.utf8), row.bytes);
  }
}

struct latin1_case {
  std::string_view utf8;
  std::string_view bytes;
};

// What glibc's iconv makes of the glyphs in Latin-1 with transliteration.
const latin1_case latin1_cases[] = {
    {"\u00BB", "\xBB"},                                          // » exists in Latin-1
    {"\u00DF", "\xDF"},                                          // so does ß
    {"\u250C\u2500\u2510\u2502\u2514\u2518", "+-+|++"},          // box lines become ASCII
    {"x = 0.5\n", "x = 0.5\n"},                                  // ASCII unchanged
    {"a\xFF" "b", "a\xFF" "b"},                                  // a byte that is no UTF-8 goes out as it is
    {"end\xC3", "end\xC3"},                                      // so does a character cut short at the end
};

TEST(OutputEncoding, OtherCodesetsGoThroughIconvWithTransliteration) {
  output_encoding encoding("ISO-8859-1");
  for (const latin1_case& row : latin1_cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(row.utf8)));
    EXPECT_EQ(encoding.encode(row.utf8), row.bytes);
  }
}

TEST(OutputEncoding, ACharacterOutsideTheCodesetBecomesOneStandIn) {
  // ε has no Latin-1 form; the stand-in ("e" or "?") comes from the locale's tables.
  output_encoding encoding("ISO-8859-1");
  const std::string stand_in = encoding.encode("\u03B5");
  ASSERT_EQ(stand_in.size(), 1u);
  EXPECT_LT(static_cast<unsigned char>(stand_in[0]), 0x80);
}

TEST(OutputEncoding, EachTextIsConvertedOnItsOwn) {
  output_encoding encoding("ISO-8859-1");
  // A text cut inside a character leaves nothing behind for the next one.
  EXPECT_EQ(encoding.encode("\xC3"), "\xC3");
  EXPECT_EQ(encoding.encode("\u00BB ok"), "\xBB ok");
}

TEST(OutputEncoding, LongTextsAreConvertedWhole) {
  std::string text;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    text += "\u2502\u00BB";
    expected += "|\xBB";
  }
  output_encoding encoding("ISO-8859-1");
  EXPECT_EQ(encoding.encode(text), expected);
}

}  // namespace
}  // namespace synova::test
