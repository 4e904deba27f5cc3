// The shortest number form of the exact network files: its texts, its round trip through the
// program's own scanner for floats of every kind, and the proof that no digit could be left out.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "files/number_format.hpp"
#include "files/number_scan.hpp"

namespace synova::test {
namespace {

std::string shortest(float value) {
  std::string out;
  append_shortest(out, value);
  return out;
}

std::string hex(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
  return text;
}

struct shortest_case {
  float value;
  const char* text;
  const char* width11;
};

static const shortest_case cases[] = {
    {0.0f, "0", "          0"},
    {-0.0f, "-0", "         -0"},                                  // the sign of zero is kept
    {1.0f, "1", "          1"},
    {0.1f, "0.1", "        0.1"},                                  // not 0.100000001
    {-0.17572558f, "-0.17572558", "-0.17572558"},                  // eight digits, exactly 11
    {-0.081108406f, "-0.081108406", "-0.081108406"},               // wider than 11: written whole
    {100.0f, "100", "        100"},                                // plain when no longer
    {1e10f, "1e+10", "      1e+10"},                               // the exponent form when shorter
    {0.001f, "0.001", "      0.001"},                              // as long as 1e-03: plain
    {0.0001f, "1e-04", "      1e-04"},
    {1e-5f, "1e-05", "      1e-05"},
    {123456790.0f, "123456790", "  123456790"},
    {5.3394084e10f, "53394084000", "53394084000"},                 // zeros past the digits, not 53394083840
    {3.0517578e-05f, "3.0517578e-05", "3.0517578e-05"},
    {16777216.0f, "16777216", "   16777216"},                      // 2^24, every digit needed
    {std::numeric_limits<float>::denorm_min(), "1e-45", "      1e-45"},
    {-std::numeric_limits<float>::denorm_min(), "-1e-45", "     -1e-45"},
    {FLT_MIN, "1.1754944e-38", "1.1754944e-38"},                   // the smallest normal float
    {std::nextafter(FLT_MIN, 0.0f), "1.1754942e-38", "1.1754942e-38"},  // the largest denormal
    {FLT_MAX, "3.4028235e+38", "3.4028235e+38"},
    {-FLT_MAX, "-3.4028235e+38", "-3.4028235e+38"},
    // Beyond the floats' range: words, never a read past the digits that are not there.
    {std::numeric_limits<float>::infinity(), "inf", "        inf"},
    {-std::numeric_limits<float>::infinity(), "-inf", "       -inf"},
    {std::numeric_limits<float>::quiet_NaN(), "nan", "        nan"},
};

TEST(ShortestNumber, Cases) {
  for (const shortest_case& c : cases) {
    SCOPED_TRACE(hex(c.value));
    EXPECT_EQ(shortest(c.value), c.text);
    std::string wide = "@";
    append_shortest_width11(wide, c.value);
    EXPECT_EQ(wide, std::string("@") + c.width11);
  }
}

// The text, read by the scanner every file reader uses, must be the whole number and give the
// float's very bits; and the nearest texts with one significant digit less (the decimal below
// and above at that precision, and the one between them when it is neither) must all give
// another float, or the text was not the shortest.
void expect_shortest_round_trip(float value) {
  const std::string text = shortest(value);
  const scanned<float> back = scan_real(text);
  ASSERT_EQ(back.status, scan_status::number) << text;
  ASSERT_EQ(back.consumed, text.size()) << text;
  ASSERT_EQ(std::bit_cast<std::uint32_t>(back.value), std::bit_cast<std::uint32_t>(value))
      << text << " for " << hex(value) << " reads back as " << hex(back.value);

  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return;  // a zero: one digit is the fewest
  const std::size_t last = digits.find_last_not_of('0');
  const int significant = static_cast<int>(last - first + 1);
  if (significant == 1) return;
  char fewer[64];
  std::snprintf(fewer, sizeof fewer, "%.*e", significant - 2, static_cast<double>(std::fabs(value)));
  const std::string nearest = fewer;
  std::string mantissa;
  for (char c : nearest.substr(0, nearest.find('e')))
    if (c != '.') mantissa += c;
  const long long m = std::stoll(mantissa);
  const int exponent = std::stoi(nearest.substr(nearest.find('e') + 1)) - (significant - 2);
  for (long long candidate : {m - 1, m, m + 1}) {
    const std::string other = std::to_string(candidate) + "e" + std::to_string(exponent);
    const scanned<float> read = scan_real(other);
    ASSERT_NE(std::bit_cast<std::uint32_t>(read.value), std::bit_cast<std::uint32_t>(std::fabs(value)))
        << other << " is shorter than " << text << " and reads back as the same float";
  }
}

TEST(ShortestNumber, EveryKindOfFloatReadsBackExactlyFromTheFewestDigits) {
  for (const shortest_case& c : cases) {
    if (std::isfinite(c.value)) {
      ASSERT_NO_FATAL_FAILURE(expect_shortest_round_trip(c.value));
    }
  }
  // Random bit patterns: every sign, exponent and fraction alike.
  std::mt19937 random(24);
  for (int n = 0; n < 1000000; ++n) {
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (std::isfinite(value)) {
      ASSERT_NO_FATAL_FAILURE(expect_shortest_round_trip(value));
    }
  }
  // The denormals and the lowest normals, the floats around each power of two (where the
  // spacing of floats changes and the interval that reads back is lopsided), and the top.
  for (std::uint32_t bits = 0; bits < 0x00900000; bits += 37)
    ASSERT_NO_FATAL_FAILURE(expect_shortest_round_trip(std::bit_cast<float>(bits)));
  for (std::uint32_t exponent = 1; exponent < 255; ++exponent)
    for (std::uint32_t bits = (exponent << 23) - 3; bits <= (exponent << 23) + 3; ++bits)
      for (std::uint32_t sign : {0u, 0x80000000u})
        ASSERT_NO_FATAL_FAILURE(expect_shortest_round_trip(std::bit_cast<float>(bits | sign)));
  for (std::uint32_t bits = 0x7F7FFFFF; bits > 0x7F7FF000; --bits)
    ASSERT_NO_FATAL_FAILURE(expect_shortest_round_trip(std::bit_cast<float>(bits)));
}

TEST(ShortestNumber, RaisesNoFloatingPointFlag) {
  std::feclearexcept(FE_ALL_EXCEPT);
  for (const shortest_case& c : cases) shortest(c.value);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
  std::feraiseexcept(FE_INEXACT);
  shortest(0.1f);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_INEXACT);  // the caller's own flag stays
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
}  // namespace synova::test
